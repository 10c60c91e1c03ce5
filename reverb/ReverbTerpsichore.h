#pragma once
// Reverb mode 6, "Hedera": 16 virtual sources at fixed lattice points around the listener
// (a cross of four at z = -2, the eight corners of a unit cube, a cross of four at z = 2,
// scaled to the room), each one line of an FDNHadamardIvy whose delay is a prime drawn
// from [d/2, d/2 + d/4], d the source's travel time in samples. The mode's parameters act
// through the network: "Twirl Rate" / 10 is its rate (the taps sweep at a twentieth of
// that, the diffusers at it in full; depth always full), "Lush" tilts its input shelves
// and mixing angles, "Mask" sets its diffusers' gain. "Mask" also lowers the direct sound
// already in the outputs, by (1 - Mask) x 0.9 + 0.1, before the reverb adds its own. In
// the spin and stereo paths even lines go left and odd lines right. While the taps move
// the high frequencies decay at least at kHighFrequencyDecayFloor: the slow sweep spreads
// the louder band below into the top of the spectrum pass by pass.
//
// Contract: as ReverbOrlune. Setters store and mark; Update recomputes what is marked (a
// change of the three mode values reaches the network through SetModulation only, leaving
// delays, damping and every ring alone; the damping follows "Twirl Rate" only when the
// taps start or stop moving). Owns its network and the 16 renderer pairs;
// allocates at construction and when Update changes the delays; ProcessBlock allocates
// nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "fdn/FDNHadamardIvy.h"
#include "fdn/ModParams.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"
#include "spatial/Point3.h"

namespace orlune {

class ReverbTerpsichore : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 16;

    ReverbTerpsichore(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                      bool spatialization, bool spinModulation, const std::vector<float>& scale,
                      const std::vector<float>& panDepth, float twirlRate, float lush, float mask, float decayRate,
                      float highFrequencyDecayRate);
    ~ReverbTerpsichore() override;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& metres) override;
    void SetPanDepth(const std::vector<float>& percent) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetTwirlRate(float hz) override;
    void SetLush(float x) override;
    void SetMask(float x) override;
    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The 16 lattice points in source order.
    static std::vector<Point3> Lattice();
    // The delay window of a source d samples away: half to three quarters of it.
    static DelayWindow Window(int32_t distanceDelay) {
        return {distanceDelay / 2, distanceDelay / 2 + distanceDelay / 4};
    }

    const VirtualSources& Sources() const { return sources; }
    const FDNHadamardIvy& Network() const { return *network; }
    const ModParams& Modulation() const { return modParams; }

private:
    RoomSettings Room() const;

    VirtualSources sources;
    PrimeDraw draw;
    SourceMarks marks;  // all set: the constructor's Update runs the full sequence
    ModParams modParams;
    std::unique_ptr<FDNHadamardIvy> network;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
