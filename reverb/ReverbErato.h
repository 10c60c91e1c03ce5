#pragma once
// "Twister" (reverb mode 2): 64 virtual sources on a 4 x 4 x 4 cube of the room, one line
// each of a modulated Householder-Kronecker network whose taps sweep with "Delay
// Modulation Rate" / "Delay Modulation Depth" and whose mixing turns with "Wind Modulation
// Rate"; every line heard through its own HRTF pair, or half the lines on each side when
// spatialization is off. Delays are primes drawn in [d, d + d/2] around each source's
// travel time d.
//
// Contract as ReverbOrlune: setters store and mark, Update redesigns what is marked (a
// modulation change only re-sets the network's modulation, which then glides), ProcessBlock
// adds to outL / outR for 1 <= nFrames <= blockSize and allocates nothing. Owns its
// network and renderers; the HRTF data set is the plug-in's.

#include <cstdint>
#include <memory>
#include <vector>

#include "fdn/FDNDecayHouseholderKronMod.h"
#include "fdn/ModParams.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"

namespace orlune {

class ReverbErato : public ReverbOrlune {
public:
    static constexpr int32_t kSources = 64;

    ReverbErato(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed, bool spatialization,
                bool spinModulation, const std::vector<float>& scale, const std::vector<float>& panDepth,
                float delayModulationRate, float delayModulationDepth, float windModulationRate, float decayRate,
                float highFrequencyDecayRate);
    ~ReverbErato() override = default;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& metres) override;
    void SetPanDepth(const std::vector<float>& percent) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetDelayModulation(float rate, float depth, float windRate) override;
    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    const VirtualSources& Sources() const { return sources; }
    const FDNDecayHouseholderKronMod& Network() const { return *network; }

private:
    RoomSettings Room() const { return {scale, panDepth, randomSeed, decayRate, highFrequencyDecayRate}; }

    VirtualSources sources;
    PrimeDraw draw;
    ModParams modParams;
    std::unique_ptr<FDNDecayHouseholderKronMod> network;
    SourceMarks marks;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
