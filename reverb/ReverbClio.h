#pragma once
// Reverb mode 1 "Lime": 64 virtual sources on one of six lattices ("Lattice Pattern": three
// flat grids, three boxes) scaled by the room, each one line of a 64-line
// Householder-Kronecker network. A line's delay is a prime drawn from a window that moves
// with "Discrete Amt." from the source's own travel time towards the geometric mean of all
// travel times and widens with "Blend Rate". Two networks get two independent draws from
// the same windows: the first alone serves the stereo and binaural paths; with "Spin
// Modulation" the first is the left network and the second the right one.
//
// Paths by ("Enable Spatialization", "Spin Modulation"): (off, off) stereo: network 1's
// even lines left and odd lines right, one gain from the mean delay, weighted by the pan;
// (on, off) binaural: every line through its source's renderer pair; (off, on) turning
// stereo: the send split between the two networks by "Pan/Depth Y" turned with the
// listener's head; (on, on) spin: the renderer pairs' left and right sums of the send feed
// the left and right networks, whose lines go to their own side.
//
// Setters store and mark; Update redesigns what is marked; ProcessBlock adds into the two
// outputs for 1 <= nFrames <= blockSize and never allocates. Allocates while built, and in
// Update when new delays change ring lengths or pass the prime list. Owns its networks and
// renderers; the HRTF data set is the plug-in's.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/SampleBlock.h"
#include "fdn/FDNDecayHouseholderKron.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"

namespace orlune {

class ReverbClio : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 64;
    static constexpr int32_t kDefaultPattern = 3;

    ReverbClio(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed, bool spatialization,
               bool spinModulation, const std::vector<float>& scale, const std::vector<float>& panDepth,
               int32_t latticePattern, float discreteAmount, float blendRate, float decayRate,
               float highFrequencyDecayRate);
    ~ReverbClio() override;

    // Each setter stores (the base's body) and marks what the next Update redesigns.
    void SetRandomSeed(uint32_t seed) override { ReverbOrlune::SetRandomSeed(seed); geometryDirty = true; }
    void SetScale(const std::vector<float>& metres) override { ReverbOrlune::SetScale(metres); geometryDirty = true; }
    void SetPanDepth(const std::vector<float>& percent) override { ReverbOrlune::SetPanDepth(percent); panDirty = true; }
    void SetDecayRate(float dbPerSecond) override { ReverbOrlune::SetDecayRate(dbPerSecond); decayDirty = true; }
    void SetHighFrequencyDecayRate(float dbPerSecond) override {
        ReverbOrlune::SetHighFrequencyDecayRate(dbPerSecond);
        decayDirty = true;
    }
    void SetLatticePattern(int32_t pattern) override { ReverbOrlune::SetLatticePattern(pattern); geometryDirty = true; }
    void SetDiscreteAmount(float x) override { ReverbOrlune::SetDiscreteAmount(x); windowDirty = true; }
    void SetBlendRate(float x) override { ReverbOrlune::SetBlendRate(x); windowDirty = true; }

    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;

    // The 64 lattice points of a pattern (0 .. 5), x outermost and z innermost; false and
    // nothing written for any other pattern.
    static bool PatternLattice(int32_t pattern, std::vector<Point3>& points);
    // The delay window of a source `distanceDelay` samples away.
    static DelayWindow Window(int32_t distanceDelay, double meanDistanceDelay, float discreteAmount, float blendRate,
                              int32_t sampleRate);
    // 64 / (1 + meanDelay / sampleRate x 340.29), in double: the gain of a whole network.
    static float MeanGain(double meanDelay, int32_t sampleRate);

    const VirtualSources& Sources() const { return sources; }
    const Int32Array& Delays(int32_t network) const { return network == 1 ? sources.Delays() : delays2; }
    double MeanDelay(int32_t network) const { return network == 1 ? meanDelay1 : meanDelay2; }
    double MeanDistanceDelay() const { return meanDistanceDelay; }
    const PrimeDraw& Primes() const { return draw; }
    const FDNDecayHouseholderKron& Network(int32_t network) const { return network == 1 ? *network1 : *network2; }

private:
    void BuildLattice();
    void UpdateDelays();
    void ProcessStereo(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n);
    void ProcessTurningStereo(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n);
    void ProcessSpin(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n);

    // Network 1's delays and damping live in `sources` (its lines are the sources' lines).
    VirtualSources sources;
    PrimeDraw draw;
    Int32Array delays2;
    SampleBlock dampingA2, dampingB2;
    double meanDelay1 = 0.0;
    double meanDelay2 = 0.0;
    double meanDistanceDelay = 0.0;
    std::unique_ptr<FDNDecayHouseholderKron> network1, network2;
    bool geometryDirty = true;
    bool panDirty = true;
    bool decayDirty = true;
    bool windowDirty = true;
    SampleBlock sumLeft, sumRight;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
