/*
 * Builds mode 8 on 64 virtual sources with three nested allpass chains before the network. One
 * PrimeDraw serves the line delays, then six chain lengths, then 64 pre-delays after a reseed. The
 * constructor and Update both keep this order so that a given seed always yields the same values.
 * Setters store values and set either the shared marks or this class's own dirty flags. Update
 * then works in order through sources, chain lengths, modulation, density gains and pre-delays.
 * ProcessBlock scales the direct sound and then runs the sources inside the DC blocker's wrapper,
 * with Diffuse passed in as the hook that carries the send through the chains.
 */
#include "reverb/ReverbUrania.h"

#include <algorithm>
#include <utility>

namespace orlune {

namespace {

// K = 1 (the network does not divide its input by the line count); even lines left, odd
// lines right; the stereo path takes 2 / (1 + distance) on either side whatever the pan.
constexpr OutputStage kStage{1.0f, LineSides::kAlternate, LineSides::kAlternate, false};

// Half depth for every tap sweep. Each rate change restores it.
constexpr float kTapDepth = 0.5f;

}  // namespace

ReverbUrania::ReverbUrania(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                           bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                           const std::vector<float>& panDepth_, float nonlinearModRate_, float spread_, float density_,
                           float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_),
      preDelays(kSourceCount, 0),
      sources(CubeLattice(), &Window, kStage, sampleRate_, blockSize_, hrtfDatabase_) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    ReverbUrania::SetNonlinearModRate(nonlinearModRate_);
    ReverbUrania::SetSpread(spread_);
    ReverbUrania::SetDensity(density_);
    sources.BuildSources(scale);
    sources.UpdateDelays(Room(), draw);
    BuildChains(DrawChainLengths());  // the generator's six values after the line delays
    // RandomizeDelays reseeds the generator, so the pre-delays do not depend on how many draws
    // came before.
    RandomizeDelays();
    network = std::make_unique<FDNHouseholderNonlin>(sources.Delays(), preDelays, sources.DampingA(),
                                                     sources.DampingB(), blockSize, sampleRate, &modParams);
    marks = SourceMarks{};
    // Both flags are forced so that the first Update pushes the density gains, the rotation and
    // the pre-delays to the chains and the network.
    densityDirty = preDelayDirty = true;
    ReverbUrania::Update();
}

ReverbUrania::~ReverbUrania() = default;

std::array<ReverbUrania::ChainLengths, ReverbUrania::kChainCount> ReverbUrania::DrawChainLengths() {
    // At 96 kHz this is 2.0: a draw of 1000 gives 880 + 120 = 1000 samples at 48 kHz, so the outer
    // stage becomes 2000.
    const double scaleToRate = static_cast<double>(sampleRate) / 48000.0;
    std::array<ChainLengths, kChainCount> lengths;
    for (ChainLengths& l : lengths) {
        // Each chain takes two draws, outer before inner, six in all. Changing this order changes
        // every length for a given seed.
        l.outer = static_cast<int32_t>(static_cast<double>(880 + draw.Next() % 440) * scaleToRate);
        l.inner = static_cast<int32_t>(static_cast<double>(440 + draw.Next() % 220) * scaleToRate);
    }
    return lengths;
}

void ReverbUrania::BuildChains(const std::array<ChainLengths, kChainCount>& lengths) {
    for (size_t c = 0; c < chains.size(); ++c) {
        const ChainLengths& l = lengths[c];
        // The six stages start evenly spread over one cycle.
        const std::vector<float> phases = {static_cast<float>(2.0 * static_cast<double>(c) / 6.0),
                                           static_cast<float>((2.0 * static_cast<double>(c) + 1.0) / 6.0)};
        // The outer stage's gain is a quarter of the inner's. Both rings are sized to twice the
        // longer stage. For c = 1 the phases are 2/6 and 3/6.
        chains[c] = std::make_unique<IIRFilterAllpassNestedMod>(
            std::vector<float>{densityGain / 4.0f, densityGain}, std::vector<int32_t>{l.outer, l.inner},
            2 * std::max(l.outer, l.inner), blockSize, sampleRate, modParams.rate, modParams.depth, phases, 0, true);
    }
}

// A chain whose lengths changed is set up again as BuildChains would build it (rings
// keep what fits, its oscillators restart at their offsets); the others run on.
void ReverbUrania::SetChainLengths(const std::array<ChainLengths, kChainCount>& lengths) {
    for (size_t c = 0; c < chains.size(); ++c) {
        const ChainLengths& l = lengths[c];
        IIRFilterAllpassNestedMod* outer = chains[c]->StageAt(0);
        IIRFilterAllpassNestedMod* inner = chains[c]->StageAt(1);
        // A chain with both lengths unchanged keeps its state untouched.
        if (outer->delay == l.outer && inner->delay == l.inner) continue;
        const int32_t maxDelay = 2 * std::max(l.outer, l.inner);
        for (auto [stage, length] : {std::pair{outer, l.outer}, std::pair{inner, l.inner}}) {
            // Init gets the stage's current gain, rate, depth and phase offset back, so only the
            // length and ring size change.
            stage->Init(stage->gain, length, maxDelay, blockSize, sampleRate, stage->rate, stage->depth,
                        stage->phaseOffset, true);
        }
    }
}

void ReverbUrania::RandomizeDelays() {
    draw.Seed(randomSeed);
    // Spread 0.5 s at 48 kHz gives a range of 0.25 x 48000 = 12000 samples.
    const float range = static_cast<float>(sampleRate) * spreadSquared;
    for (int32_t& p : preDelays) {
        // The fraction lies in [0, 0.9999]. A draw ending in 2500 gives 0.25, which is 3000
        // samples in the example above.
        const auto fraction = static_cast<float>(static_cast<double>(draw.Next() % 10000) / 10000.0);
        p = static_cast<int32_t>(range * fraction);
    }
}

void ReverbUrania::SetRandomSeed(uint32_t seed) {
    marks.StoreSeed(randomSeed, seed);
    // A new seed also redraws the pre-delays at the next Update.
    preDelayDirty = true;
}

void ReverbUrania::SetScale(const std::vector<float>& metres) { marks.StoreScale(scale, metres); }
void ReverbUrania::SetPanDepth(const std::vector<float>& percent) { marks.StorePan(panDepth, percent); }
void ReverbUrania::SetDecayRate(float dbPerSecond) { marks.StoreDecay(decayRate, dbPerSecond); }
void ReverbUrania::SetHighFrequencyDecayRate(float dbPerSecond) { marks.StoreDecay(highFrequencyDecayRate, dbPerSecond); }

void ReverbUrania::SetNonlinearModRate(float hz) {
    nonlinearModRate = hz;
    modParams.rate = static_cast<float>(static_cast<double>(hz) / 20.0);
    modParams.depth = kTapDepth;
    marks.modulation = true;
}

void ReverbUrania::SetSpread(float seconds) {
    spread = seconds;
    // DryShare reads the squared value on the next block, even before an Update.
    spreadSquared = seconds * seconds;
    preDelayDirty = true;
}

void ReverbUrania::SetDensity(float x) {
    density = x;
    // Density 1 gives a gain of 0.7071 and rate2 1.0. Density 0 gives a gain of 0 and rate2 0.5.
    densityGain = static_cast<float>(static_cast<double>(x) * 0.7071067811865476);
    modParams.rate2 = static_cast<float>(static_cast<double>(x) * 0.5 + 0.5);
    densityDirty = true;
}

void ReverbUrania::Update() {
    // Both marks are read before sources.Update, so the steps below depend on the marks as they
    // were when Update began.
    const bool newRoom = marks.geometry;
    const bool modulate = marks.modulation;
    // Sources, directions, line delays (each line keeps its pre-delay) and damping.
    sources.Update(*network, marks, Room(), draw);
    // The generator stands right after the line delays: the chains' draws follow, as at
    // construction; a new seed gives new lengths, a new scale the same ones.
    if (newRoom) SetChainLengths(DrawChainLengths());
    if (modulate) {
        for (auto& chain : chains) {
            // The third argument is the stage index: 0 is outer and 1 is inner, as in ChainStage.
            chain->SetModulation(modParams.rate, modParams.depth, 0);
            chain->SetModulation(modParams.rate, modParams.depth, 1);
        }
        network->SetModulation(modParams);
    }
    if (densityDirty) {
        for (auto& chain : chains) {
            chain->SetGain(densityGain, 1);
            chain->SetGain(densityGain / 4.0f, 0);
        }
        // Density also drives the network's mixing through modParams.rate2.
        network->SetRotation(modParams);
    }
    if (preDelayDirty) {
        // This reseeds the generator, so it runs after any chain draws.
        RandomizeDelays();
        network->SetInputDelays(preDelays);
    }
    densityDirty = preDelayDirty = false;
}

const SampleBlock& ReverbUrania::Diffuse(const SampleBlock& x, int32_t nFrames) {
    // The three chains alternate between work[1] and work[0], ending in work[1], so work must hold
    // at least two blocks.
    chains[0]->Process(x, work[1], nFrames);
    chains[1]->Process(work[1], work[0], nFrames);
    chains[2]->Process(work[0], work[1], nFrames);
    const float dry = DryShare();
    // Spread 0.5 gives spreadSquared 0.25, so 1 - 0.0625 = 0.9375 of the undiffused send is added.
    for (int32_t t = 0; t < nFrames; ++t) work[1][t] += dry * x[t];
    return work[1];
}

void ReverbUrania::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    // Density 1 leaves 1 - 0.7071 = 0.2929 of the direct sound.
    const float factor = DirectFactor();
    for (int32_t t = 0; t < nFrames; ++t) {
        outL[t] *= factor;
        outR[t] *= factor;
    }
    dcBlock.Add(in, outL, outR, nFrames, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        sources.ProcessBlock(*network, send, left, right, nFrames, spatialization, spinModulation, panDepth[1], work,
                             [this, nFrames](const SampleBlock& x) -> const SampleBlock& { return Diffuse(x, nFrames); });
    });
}

void ReverbUrania::Reset() {
    dcBlock.Reset();
    for (auto& chain : chains) chain->Reset();
    sources.Reset(*network);
}

void ReverbUrania::SetModPhase(double samplePos) {
    // The chains and the network move to the same position, so their oscillators stay in step.
    for (auto& chain : chains) chain->SetModPhase(samplePos);
    network->SetModPhase(samplePos);
}

}  // namespace orlune
