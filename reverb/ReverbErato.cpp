/*
 * Builds the 64-source cube reverb on a modulated network and routes the host's calls to its
 * VirtualSources. The constructor stores the settings, fills modParams, builds the sources and
 * draws their delays before the network exists, since the network is built from those delays and
 * keeps a pointer to modParams. Setters only store and set flags in `marks`; Update hands those
 * flags to the sources to redesign. ProcessBlock wraps the sources' processing in the DC blockers.
 */
#include "reverb/ReverbErato.h"

namespace orlune {

namespace {

// Integer halving: d = 1001 gives the window [1001, 1501].
DelayWindow Window(int32_t d) { return {d, d + d / 2}; }

// Gain numerator 64; both the spin and the stereo paths split the lines into halves.
constexpr OutputStage kStage{static_cast<float>(ReverbErato::kSources), LineSides::kHalves, LineSides::kHalves, true};

}  // namespace

ReverbErato::ReverbErato(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                         bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                         const std::vector<float>& panDepth_, float delayModulationRate_, float delayModulationDepth_,
                         float windModulationRate_, float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate, blockSize, hrtfDatabase),
      sources(CubeLattice(), Window, kStage, sampleRate, blockSize, hrtfDatabase) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    // Called qualified, as a constructor must; it also sets modParams before the network takes its
    // address.
    ReverbErato::SetDelayModulation(delayModulationRate_, delayModulationDepth_, windModulationRate_);
    sources.BuildSources(scale);
    // The delays must exist first: the network's rings are sized from them.
    sources.UpdateDelays(Room(), draw);
    network = std::make_unique<FDNDecayHouseholderKronMod>(sources.Delays(), sources.DampingA(), sources.DampingB(),
                                                           blockSize, sampleRate, &modParams);
    Update();
}

void ReverbErato::SetRandomSeed(uint32_t seed) {
    randomSeed = seed;
    marks.geometry = true;
}

void ReverbErato::SetScale(const std::vector<float>& metres) {
    scale = metres;
    marks.geometry = true;
}

void ReverbErato::SetPanDepth(const std::vector<float>& percent) {
    panDepth = percent;
    marks.pan = true;
}

void ReverbErato::SetDecayRate(float dbPerSecond) {
    decayRate = dbPerSecond;
    marks.decay = true;
}

void ReverbErato::SetHighFrequencyDecayRate(float dbPerSecond) {
    highFrequencyDecayRate = dbPerSecond;
    marks.decay = true;
}

void ReverbErato::SetDelayModulation(float rate, float depth, float windRate) {
    ReverbOrlune::SetDelayModulation(rate, depth, windRate);
    modParams.rate = rate;
    modParams.depth = depth;
    modParams.rate2 = windRate;
    marks.modulation = true;
}

void ReverbErato::Update() {
    // The callback lets the sources re-set the network's modulation from modParams.
    sources.Update(*network, marks, Room(), draw, [this] { network->SetModulation(modParams); });
}

void ReverbErato::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    dcBlock.Add(in, outL, outR, nFrames, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        // panDepth[1] is the pan, so panDepth needs at least two entries.
        sources.ProcessBlock(*network, send, left, right, nFrames, spatialization, spinModulation, panDepth[1], work);
    });
}

void ReverbErato::Reset() {
    dcBlock.Reset();
    sources.Reset(*network);
}

void ReverbErato::SetModPhase(double samplePos) { network->SetModPhase(samplePos); }

}  // namespace orlune
