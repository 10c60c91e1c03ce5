#pragma once
// Reverb mode 5, "Osmose": 64 virtual sources on a 4 x 4 x 4 cube scaled to the room, the
// low three bits of a source's index choosing its corner inside a 2 x 2 x 2 sub-cube and
// the high three bits the sub-cube. Each source is one line of an FDNHadamardOsmose whose
// delay is a prime drawn from [d, d + d/4], d the source's travel time in samples. The
// mode's three parameters drive the network: "Osmosis Rate" / 100 is the tap sweep's rate
// (depth always full), "Opacity" x 0.9 + 0.1 scales the Q of the per-line low-passes, and
// "Osmosis Direction" is the rotation amount of the mixing. In the spin and stereo paths
// even lines go left and odd lines right.
//
// Contract: as ReverbOrlune. Setters store and mark; Update recomputes what is marked (a
// change of the three mode values reaches the network through SetModulation only, leaving
// delays, damping and filter states alone). Owns its network and the 64 renderer pairs;
// allocates at construction and when Update changes the delays; ProcessBlock allocates
// nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "fdn/FDNHadamardOsmose.h"
#include "fdn/ModParams.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"
#include "spatial/Point3.h"

namespace orlune {

class ReverbPolyhymnia : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 64;

    ReverbPolyhymnia(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                     bool spatialization, bool spinModulation, const std::vector<float>& scale,
                     const std::vector<float>& panDepth, float osmosisRate, float opacity, float osmosisDirection,
                     float decayRate, float highFrequencyDecayRate);
    ~ReverbPolyhymnia() override;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& metres) override;
    void SetPanDepth(const std::vector<float>& percent) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetOsmosisRate(float hz) override;
    void SetOpacity(float x) override;
    void SetOsmosisDirection(float x) override;
    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The 64 lattice points in source order.
    static std::vector<Point3> Lattice();
    // The delay window of a source d samples away.
    static DelayWindow Window(int32_t distanceDelay) { return {distanceDelay, distanceDelay + distanceDelay / 4}; }

    const VirtualSources& Sources() const { return sources; }
    const FDNHadamardOsmose& Network() const { return *network; }
    const ModParams& Modulation() const { return modParams; }

private:
    RoomSettings Room() const { return {scale, panDepth, randomSeed, decayRate, highFrequencyDecayRate}; }

    VirtualSources sources;
    PrimeDraw draw;
    SourceMarks marks;  // all set: the constructor's Update runs the full sequence
    ModParams modParams;
    std::unique_ptr<FDNHadamardOsmose> network;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
