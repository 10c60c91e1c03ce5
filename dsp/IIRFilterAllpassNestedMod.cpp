#include "dsp/IIRFilterAllpassNestedMod.h"

namespace orlune {

IIRFilterAllpassNestedMod::IIRFilterAllpassNestedMod(const std::vector<float>& gains, const std::vector<int32_t>& delays,
                                                     int32_t maxDelayIn, int32_t maxBlockIn, int32_t sampleRateIn,
                                                     float rateIn, float depthIn, const std::vector<float>& phaseOffsets,
                                                     int32_t levelIn, bool powerOfTwoIn)
    : level(levelIn),
      stagesToEnd(static_cast<int32_t>(gains.size()) - levelIn),
      isLast(static_cast<size_t>(levelIn) + 1 >= delays.size()) {
    const size_t i = static_cast<size_t>(levelIn);
    Init(gains[i], delays[i], maxDelayIn, maxBlockIn, sampleRateIn, rateIn, depthIn, phaseOffsets[i], powerOfTwoIn);
    if (!isLast) {
        next = std::make_unique<IIRFilterAllpassNestedMod>(gains, delays, maxDelayIn, maxBlockIn, sampleRateIn, rateIn,
                                                           depthIn, phaseOffsets, levelIn + 1, powerOfTwoIn);
    }
}

void IIRFilterAllpassNestedMod::Init(float gainIn, int32_t delayIn, int32_t maxDelayIn, int32_t maxBlockIn,
                                     int32_t sampleRateIn, float rateIn, float depthIn, float phaseOffsetIn,
                                     bool powerOfTwoIn) {
    powerOfTwo = powerOfTwoIn;
    const float span = std::ceil(static_cast<float>(maxDelayIn) * depthIn) + static_cast<float>(maxDelayIn) +
                       static_cast<float>(maxBlockIn) + 1.0f + 4.0f;
    int32_t length = std::max(static_cast<int32_t>(span), 1);
    if (powerOfTwo) length = RingMask(length) + 1;
    outputHistory.Resize(length);
    inputHistory.Resize(length);

    gain = gainIn;
    gainLanes = SplatFloat4(gainIn);
    maxBlock = maxBlockIn;
    sampleRate = sampleRateIn;
    delay = delayIn;
    maxDelay = maxDelayIn;

    rate = rateIn;
    phaseInc = rateIn / static_cast<float>(sampleRateIn);
    phaseOffset = phase = phaseOffsetIn;
    depth = depthIn;

    depthSamples = static_cast<int32_t>(std::ceil(static_cast<float>(delayIn) * depthIn));
    laneStep = SplatFloat4(4.0f * phaseInc);
    apStateY = apStateX = 0.0f;
    depthLanes = SplatFloat4(static_cast<float>(depthSamples));
    PrepareLanes();
    maskLanes = SplatInt4(outputHistory.mask);
}

IIRFilterAllpassNestedMod* IIRFilterAllpassNestedMod::StageAt(int32_t levelFromHere) {
    if (levelFromHere < 0) return nullptr;
    IIRFilterAllpassNestedMod* s = this;
    for (int32_t k = 0; k < levelFromHere && s != nullptr; ++k) s = s->next.get();
    return s;
}

void IIRFilterAllpassNestedMod::SetLevelDelay(int32_t newDelay, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        s->Init(s->gain, newDelay, newDelay, s->maxBlock, s->sampleRate, s->rate, s->depth, s->phaseOffset, s->powerOfTwo);
    }
}

void IIRFilterAllpassNestedMod::SetGain(float newGain, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        s->gain = newGain;
        s->gainLanes = SplatFloat4(newGain);
    }
}

void IIRFilterAllpassNestedMod::SetModulation(float newRate, float newDepth, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        s->rate = newRate;
        s->depth = newDepth;
        s->phaseInc = newRate / static_cast<float>(s->sampleRate);
        s->laneStep = SplatFloat4(4.0f * s->phaseInc);
        s->depthSamples = static_cast<int32_t>(std::ceil(static_cast<float>(s->delay) * newDepth));
        s->depthLanes = SplatFloat4(static_cast<float>(s->depthSamples));
    }
}

void IIRFilterAllpassNestedMod::SetModPhase(double samplePos) {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) {
        const double p = static_cast<double>(s->phaseInc) * samplePos + static_cast<double>(s->phaseOffset);
        s->phase = static_cast<float>(p - std::trunc(p));
        s->PrepareLanes();
    }
}

void IIRFilterAllpassNestedMod::PreparePhases4() {
    PrepareLanes();
    if (next) next->PrepareLanes();
}

void IIRFilterAllpassNestedMod::PreparePhasesAll() {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) s->PrepareLanes();
}

void IIRFilterAllpassNestedMod::RestorePhase() {
    phase = lanePhases[0];
    if (next) next->phase = next->lanePhases[0];
}

void IIRFilterAllpassNestedMod::RestorePhaseAll() {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) s->phase = s->lanePhases[0];
}

void IIRFilterAllpassNestedMod::UnpackQuadState() {
    apStateY = quadState[0];
    apStateX = quadState[1];
    if (next) {
        next->apStateY = quadState[2];
        next->apStateX = quadState[3];
    }
}

void IIRFilterAllpassNestedMod::PackQuadState() {
    quadState[0] = apStateY;
    quadState[1] = apStateX;
    if (next) {
        quadState[2] = next->apStateY;
        quadState[3] = next->apStateX;
    }
}

void IIRFilterAllpassNestedMod::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    if (!powerOfTwo) {
        for (int32_t i = 0; i < n; ++i) out[i] = TickWrap(in[i]);
        return;
    }
    const int32_t n4 = n - n % 4;
    for (int32_t i = 0; i < n4; i += 4) StoreFloat4(out.data() + i, Tick4(LoadFloat4(in.data() + i)));
    if (n4 == n) return;
    RestorePhaseAll();
    for (int32_t i = n4; i < n; ++i) out[i] = Tick(in[i]);
    PreparePhasesAll();
}

void IIRFilterAllpassNestedMod::Reset() {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) {
        s->inputHistory.Clear();
        s->outputHistory.Clear();
        s->apStateY = s->apStateX = 0.0f;
        for (float& q : s->quadState) q = 0.0f;
    }
}

}  // namespace orlune
