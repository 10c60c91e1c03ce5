#pragma once
// Reverb mode 8, "Neptune": 64 virtual sources on a 4 x 4 x 4 cube of the room, each one
// line of an FDNHouseholderNonlin whose delay is a prime drawn from [d, d + d/2], d the
// source's travel time in samples, heard through its own HRTF pair (or sent to one side,
// even lines left and odd lines right, when spatialization is off).
//
// The send passes three modulated nested allpass chains in series (outer stage 880 to
// 1319 samples at 48 kHz, inner 440 to 659, drawn from the seed), 1 - Spread^4 of the
// undiffused send is added, and line i takes the result through a pre-delay of its own
// drawn in [0, Spread^2 s). "Nonlinear Mod Rate" / 20 Hz runs every oscillator (the
// network's tap sweep at half depth, the chains' stages); "Density" sets the chains'
// gains (outer Density x 0.1767767, inner Density x 0.7071068), the network's mixing
// angle, and the factor 1 - 0.7071068 x Density on the direct sound already in the
// outputs. Line gains carry no line count: 1 / (1 + distance), 2 / (1 + distance) on the
// stereo path whatever the pan.
//
// The chains' lengths follow the seed: Update draws them again whenever the seed changes,
// right after the line delays as the constructor does, so any order of changes sounds as
// a fresh reverb with the same settings.
//
// Contract: as ReverbOrlune. Setters store and mark; Update recomputes what is marked;
// "Density" on the direct sound and "Spread" on the undiffused share act at the next block
// even before an Update. ProcessBlock adds to outL / outR (after scaling what they hold)
// for 1 <= nFrames <= blockSize and allocates nothing. Owns its chains, network and
// renderers; allocates at construction and in Update when rings or the prime list grow.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/IIRFilterAllpassNestedMod.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNHouseholderNonlin.h"
#include "fdn/ModParams.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"

namespace orlune {

class ReverbUrania : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 64;
    static constexpr int32_t kChainCount = 3;

    ReverbUrania(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed, bool spatialization,
                 bool spinModulation, const std::vector<float>& scale, const std::vector<float>& panDepth,
                 float nonlinearModRate, float spread, float density, float decayRate, float highFrequencyDecayRate);
    ~ReverbUrania() override;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& metres) override;
    void SetPanDepth(const std::vector<float>& percent) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetNonlinearModRate(float hz) override;
    void SetSpread(float seconds) override;
    void SetDensity(float x) override;
    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // [d, d + d/2] for a source d samples away.
    static DelayWindow Window(int32_t distanceDelay) { return {distanceDelay, distanceDelay + distanceDelay / 2}; }

    // What is left of the direct sound: 1 - Density x 0.7071068.
    float DirectFactor() const { return static_cast<float>(1.0 - static_cast<double>(densityGain)); }
    // What is added of the undiffused send: 1 - Spread^4.
    float DryShare() const { return static_cast<float>(1.0 - static_cast<double>(spreadSquared * spreadSquared)); }

    const VirtualSources& Sources() const { return sources; }
    const FDNHouseholderNonlin& Network() const { return *network; }
    const Int32Array& PreDelays() const { return preDelays; }
    const ModParams& Modulation() const { return modParams; }
    // Chain c's stage k (0 outer, 1 inner).
    const IIRFilterAllpassNestedMod& ChainStage(int32_t c, int32_t k) const {
        return *chains[static_cast<size_t>(c)]->StageAt(k);
    }

private:
    struct ChainLengths {
        int32_t outer = 0, inner = 0;
    };

    RoomSettings Room() const { return {scale, panDepth, randomSeed, decayRate, highFrequencyDecayRate}; }
    // The chains' lengths from the generator's next six values.
    std::array<ChainLengths, kChainCount> DrawChainLengths();
    void BuildChains(const std::array<ChainLengths, kChainCount>& lengths);
    void SetChainLengths(const std::array<ChainLengths, kChainCount>& lengths);
    // A pre-delay per line in [0, Spread^2 x sampleRate), one draw each from the seed.
    void RandomizeDelays();
    // The send through the three chains plus the undiffused share; returns work[1].
    const SampleBlock& Diffuse(const SampleBlock& x, int32_t nFrames);

    PrimeDraw draw;
    ModParams modParams;
    float spreadSquared = 0.0f;  // seconds
    float densityGain = 0.0f;
    Int32Array preDelays;
    VirtualSources sources;
    std::array<std::unique_ptr<IIRFilterAllpassNestedMod>, kChainCount> chains;
    std::unique_ptr<FDNHouseholderNonlin> network;
    SourceMarks marks;
    bool densityDirty = true;
    bool preDelayDirty = true;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
