#include "reverb/ReverbMelpomene.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

// K = 64; the spin path sends even lines left and odd lines right, the stereo path the
// first half left and the second half right.
const OutputStage kStage = {64.0f, LineSides::kAlternate, LineSides::kHalves, true};

}  // namespace

ReverbMelpomene::ReverbMelpomene(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                                 bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                                 const std::vector<float>& panDepth_, float vibratoRate, float vibratoDepth,
                                 float swellSends_, float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_),
      modParams{vibratoRate, vibratoDepth, 0.0f},
      sources(CubeLattice(), &Window, kStage, sampleRate_, blockSize_, hrtfDatabase_),
      allpassDelays(kAllpassCount, 0) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    vibratoModulationRate = vibratoRate;
    vibratoModulationDepth = vibratoDepth;
    swellSends = swellSends_;

    sources.BuildSources(scale);
    sources.UpdateDelays(Room(), draw);
    DrawDiffuserLengths();
    // The allpasses start with the swell design, as every later Update leaves them.
    std::vector<IIRFilter*> stages;
    for (int32_t delay : allpassDelays) {
        allpasses.push_back(std::make_unique<IIRFilterAllpass>(SwellGain(swellSends), delay, delay, blockSize));
        stages.push_back(allpasses.back().get());
    }
    diffuser = IIRCascade(stages, blockSize);
    network = std::make_unique<FDNDecayHadamardKronMod>(sources.Delays(), sources.DampingA(), sources.DampingB(),
                                                        blockSize, sampleRate, &modParams);
    Update();  // every mark is set
}

ReverbMelpomene::~ReverbMelpomene() = default;

// Between half and five eighths of the travel time.
DelayWindow ReverbMelpomene::Window(int32_t d) { return {d / 2, d / 8 + d / 2}; }

float ReverbMelpomene::SwellGain(float x) {
    return static_cast<float>(std::exp(-3.0 / kAllpassCount) * static_cast<double>(x));
}

// The high-frequency decay is held to the floor for the design; the stored value stays.
RoomSettings ReverbMelpomene::Room() const {
    return {scale, panDepth, randomSeed, decayRate, std::min(highFrequencyDecayRate, kHighFrequencyDecayFloor)};
}

// Primes between two and four times the geometric mean travel time, drawn on from where
// the 64 line draws left the generator.
void ReverbMelpomene::DrawDiffuserLengths() {
    meanDistanceDelay = MeanDistanceDelay(sources.Sources());
    const auto t = static_cast<int32_t>((static_cast<double>(kSourceCount) / kAllpassCount) * meanDistanceDelay);
    const PrimeRange range = draw.Find(DelayWindow{(t + 1) / 2, t});
    allpassDelaySum = 0;
    for (int32_t& delay : allpassDelays) {
        delay = draw.Pick(range);
        allpassDelaySum += delay;
    }
}

void ReverbMelpomene::SetRandomSeed(uint32_t seed) {
    randomSeed = seed;
    marks.geometry = true;
}

void ReverbMelpomene::SetScale(const std::vector<float>& metres) {
    scale = metres;
    marks.geometry = true;
}

void ReverbMelpomene::SetPanDepth(const std::vector<float>& percent) {
    panDepth = percent;
    marks.pan = true;
}

void ReverbMelpomene::SetDecayRate(float dbPerSecond) {
    decayRate = dbPerSecond;
    marks.decay = true;
}

void ReverbMelpomene::SetHighFrequencyDecayRate(float dbPerSecond) {
    highFrequencyDecayRate = dbPerSecond;
    marks.decay = true;
}

void ReverbMelpomene::SetVibratoModulation(float rate, float depth) {
    vibratoModulationRate = rate;
    vibratoModulationDepth = depth;
    modParams = ModParams{rate, depth, 0.0f};
    marks.modulation = true;
}

void ReverbMelpomene::SetSwellSends(float x) {
    swellSends = x;
    swellDirty = true;
}

// The common update (line delays and damping, directions, modulation); the diffuser's
// lengths are drawn again with the line delays and reach the allpasses with a new room.
// The allpass gains follow "Swell Sends" alone: a decay change touches only the network,
// so the same settings sound the same whatever order they were reached in.
void ReverbMelpomene::Update() {
    const bool redesign = marks.geometry || marks.pan || marks.decay;
    const bool geometry = marks.geometry;
    sources.Update(*network, marks, Room(), draw, [this] { network->SetModulation(modParams); });
    if (redesign) DrawDiffuserLengths();
    if (geometry) {
        for (size_t k = 0; k < allpasses.size(); ++k) allpasses[k]->SetDelay(allpassDelays[k]);
    }
    if (swellDirty) {
        for (auto& allpass : allpasses) allpass->SetGain(SwellGain(swellSends));
        swellDirty = false;
    }
}

const SampleBlock& ReverbMelpomene::Crossfade(const SampleBlock& x, int32_t n) {
    // At 0 the diffuser still runs, on the send scaled by 1e-18.
    const auto s = static_cast<float>(static_cast<double>(swellSends) + (swellSends == 0.0f ? 1e-18 : 0.0));
    SampleBlock& sent = work[0];
    SampleBlock& mixed = work[1];
    for (int32_t t = 0; t < n; ++t) sent[t] = x[t] * s;
    nyquistBlock.Process(sent.data(), sent.data(), n);
    diffuser.Process(sent, mixed, n);
    const auto plain = static_cast<float>(1.0 - static_cast<double>(s));
    for (int32_t t = 0; t < n; ++t) mixed[t] = plain * x[t] + mixed[t];
    return mixed;
}

void ReverbMelpomene::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    dcBlock.Add(in, outL, outR, nFrames, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        sources.ProcessBlock(*network, send, left, right, nFrames, spatialization, spinModulation, panDepth[1], work,
                             [this, nFrames](const SampleBlock& x) -> const SampleBlock& { return Crossfade(x, nFrames); });
    });
}

void ReverbMelpomene::Reset() {
    dcBlock.Reset();
    diffuser.Reset();
    nyquistBlock.Reset();
    sources.Reset(*network);
}

void ReverbMelpomene::SetModPhase(double samplePos) { network->SetModPhase(samplePos); }

}  // namespace orlune
