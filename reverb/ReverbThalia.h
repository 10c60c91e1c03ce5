#pragma once
// Reverb mode 7 "Zyphire": eight virtual sources at the corners of a cube around the
// listener, each one line of an FDNHadamardZephyr, heard through its own HRTFIIR pair (or
// sent to one side when spatialization is off). "Zyphire Mod Rate" sweeps the network's
// taps (at 1/400 of it) and diffusers (at 1/20); "Bloom" turns the mixing from mild to
// Hadamard-type, sets the diffusers' gain and attenuates the direct sound already in the
// outputs; "Air" widens the network's band-passes towards flat.
//
// The lines are damped by twice the decay rate at low frequencies, and by the
// high-frequency decay rate, but never by less than 6 dB/s there: the diffusers' swept
// allpass interpolators feed a little high-frequency energy into the loop, and with less
// damping than that the tail grows without bound. The stored setting stays as given.
//
// Setters store and mark; Update redesigns what is marked; ProcessBlock scales the direct
// sound by the "Bloom" factor, then adds the reverb into both outputs, allocating nothing.
// Allocates while built and in Update when a new room changes the network's ring lengths
// or needs a longer prime list.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/SampleBlock.h"
#include "fdn/FDNHadamardZephyr.h"
#include "fdn/ModParams.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"

namespace orlune {

class ReverbThalia : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 8;

    ReverbThalia(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed, bool spatialization,
                 bool spinModulation, const std::vector<float>& scale, const std::vector<float>& panDepth,
                 float zyphireModRate, float bloom, float air, float decayRate, float highFrequencyDecayRate);
    ~ReverbThalia() override;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& scale) override;
    void SetPanDepth(const std::vector<float>& panDepth) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetZyphireModRate(float hz) override;
    void SetBloom(float x) override;
    void SetAir(float x) override;

    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The cube's corners at +-0.5, x outermost, z in the middle, y innermost.
    static std::vector<Point3> Lattice();
    // [trunc(0.75 d), trunc(0.75 d) + d / 3] for a source d samples away.
    static DelayWindow Window(int32_t distanceDelay);

    const VirtualSources& Sources() const { return sources; }
    const FDNHadamardZephyr& Network() const { return *network; }
    const ModParams& Modulation() const { return modParams; }

private:
    RoomSettings Room() const;

    PrimeDraw draw;
    ModParams modParams;
    VirtualSources sources;
    std::unique_ptr<FDNHadamardZephyr> network;
    SourceMarks marks;
};

}  // namespace orlune
