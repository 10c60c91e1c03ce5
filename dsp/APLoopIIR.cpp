#include "dsp/APLoopIIR.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <utility>

#include "dsp/CoefficientsFromDecay.h"
#include "dsp/CycleZeros.h"
#include "dsp/TimelinePhase.h"

namespace orlune {

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;

}  // namespace

APLoopIIR::~APLoopIIR() { APLoopIIR::DeleteStages(); }

void APLoopIIR::Init(const std::vector<int32_t>& newDelays, float newDbLow, float newDbHigh, float newAllpassGain,
                     int32_t newAmRate, int32_t newModRate, float newSemitones, float maxSemitones,
                     int32_t newMaxBlock, int32_t newSampleRate) {
    delays = newDelays;
    stageCount = static_cast<int32_t>(delays.size());
    maxBlock = newMaxBlock;
    sampleRate = newSampleRate;
    allpassGain = newAllpassGain;
    dbLow = newDbLow;
    dbHigh = newDbHigh;
    amRate = newAmRate;
    modRate = newModRate;
    semitones = newSemitones;

    DeleteStages();
    totalDelay = std::accumulate(delays.begin(), delays.end(), 0);

    for (const int32_t d : delays) allpasses.push_back(Own(new IIRFilterAllpass(allpassGain, d, d, maxBlock)));

    damping = Own(new IIRFilterOnePole());
    ComputeDamping();

    // One second of a cosine at amRate.
    SampleBlock cosine(static_cast<size_t>(sampleRate));
    const double step = 1.0 / sampleRate;
    for (int32_t k = 0; k < sampleRate; ++k) {
        cosine[k] = CosineIsZero(int64_t{k} * amRate, sampleRate) ? 0.0f
                                                                   : static_cast<float>(std::cos(k * step * kTwoPi * amRate));
    }
    modulator = Own(new QuickAMIIR(std::move(cosine)));

    // Each half period of the triangle moves the delay by depth samples: a slope of r - 1,
    // a transposition by about the given semitones, up and down in turn.
    const float r = static_cast<float>(std::pow(2.0, newSemitones * 0.083333336f));
    const float rMax = static_cast<float>(std::pow(2.0, maxSemitones * 0.083333336f));
    const double h = 0.5 / modRate;
    const float depth = static_cast<float>((static_cast<double>(r) - 1.0) * sampleRate * h);
    const float maxDepth = static_cast<float>((static_cast<double>(rMax) - 1.0) * sampleRate * h);
    modulatedDelay = Own(new QuickDelayModIIR(modRate, static_cast<int32_t>(depth), static_cast<int32_t>(maxDepth),
                                              maxBlock, sampleRate));

    loopRing = BufferCircularInterp<float>(2 * maxBlock);
    work.assign(static_cast<size_t>(maxBlock), 0.0f);

    // Ready to run at once; a derived class adds its stages and calls its own BuildChain.
    APLoopIIR::BuildChain();
}

void APLoopIIR::BuildChain() {
    stages.clear();
    stages.push_back(modulator);
    stages.push_back(modulatedDelay);
    stages.insert(stages.end(), allpasses.begin(), allpasses.end());
    stages.push_back(damping);
    chain = IIRCascade(stages, maxBlock);
}

void APLoopIIR::DeleteStages() {
    chain = IIRCascade();
    for (IIRFilter* stage : stages) delete stage;
    stages.clear();
    allpasses.clear();
    damping = nullptr;
    modulator = nullptr;
    modulatedDelay = nullptr;
}

void APLoopIIR::SetModPhase(double samplePos) {
    if (modulator != nullptr && modulator->tableLength > 0)
        modulator->position = static_cast<int32_t>(TimelinePhase::PositionModulo(samplePos, modulator->tableLength));
    if (modulatedDelay != nullptr && modulatedDelay->tableLength > 0)
        modulatedDelay->position =
            static_cast<int32_t>(TimelinePhase::PositionModulo(samplePos, modulatedDelay->tableLength));
}

void APLoopIIR::ComputeDamping() {
    if (damping == nullptr) return;
    // One pass through the allpass delays decays by the rates asked. A pass that loses more
    // than kSilentPassDb at both ends returns nothing: it would be inaudible, and a quiet
    // signal (the plug-in keeps its send at +-1e-18) times so small a gain is subnormal.
    const double seconds = static_cast<double>(totalDelay) / sampleRate;
    if (seconds * dbLow < kSilentPassDb && seconds * dbHigh < kSilentPassDb) {
        damping->a = damping->b = 0.0f;
        return;
    }
    // Rates that would keep more than passCeilingDb per pass are lowered to it; the others
    // reach the design as they are.
    float low = dbLow, high = dbHigh;
    if (seconds > 0.0 && seconds * std::max(dbLow, dbHigh) > passCeilingDb) {
        const float limit = static_cast<float>(passCeilingDb / seconds);
        low = std::min(low, limit);
        high = std::min(high, limit);
    }
    dsp::CoefficientsFromDecay(low, high, totalDelay, sampleRate, damping->a, damping->b);
}

void APLoopIIR::SetDecay(float newDbLow, float newDbHigh) {
    dbLow = newDbLow;
    dbHigh = newDbHigh;
    ComputeDamping();
}

void APLoopIIR::SetAllpassGain(float gain) {
    if (gain == allpassGain) return;
    allpassGain = gain;
    for (IIRFilterAllpass* ap : allpasses) ap->SetGain(gain);
}

void APLoopIIR::SetDelays(const std::vector<int32_t>& newDelays) {
    const size_t count = std::min(delays.size(), newDelays.size());
    std::copy_n(newDelays.begin(), count, delays.begin());
    for (size_t i = 0; i < allpasses.size() && i < delays.size(); ++i) allpasses[i]->SetDelay(delays[i]);
    totalDelay = std::accumulate(delays.begin(), delays.end(), 0);
}

void APLoopIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    assert(nFrames >= 0 && nFrames <= maxBlock);  // the work block holds maxBlock
    loopRing.ReadDelayed(work, nFrames, maxBlock);
    RunLoop(in, out, nFrames);
}

void APLoopIIR::RunLoop(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    if (chain.stageCount > 0) {
        chain.Process(work, out, nFrames);
    } else {
        std::fill_n(out.begin(), nFrames, 0.0f);
    }
    for (int32_t i = 0; i < nFrames; ++i) out[i] += in[i];
    loopRing.Write(out, nFrames);
}

void APLoopIIR::Reset() {
    loopRing.Clear();
    chain.Reset();
}

}  // namespace orlune
