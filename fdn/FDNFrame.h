#pragma once
// What every feedback delay network shares: ring sizing and the single-precision decay
// design that turns decay rates into a line's one-pole damping. Kept in namespace
// orlune::fdn, apart from the double-precision block design of the processing blocks.

#include <cstdint>

#include "dsp/BufferCircular.h"

namespace orlune::fdn {

using orlune::PowerOfTwoAbove;  // the rings' sizing helper (dsp/BufferCircular.h)

// Samples a plain (unmodulated) line keeps beyond its delay and one block.
constexpr int32_t kPlainLineMargin = 7;

// Ring length of a line of `delay` samples for blocks of up to maxBlock, keeping `margin`
// samples more (a modulated line reads up to its largest tap offset further back).
constexpr int32_t LineLength(int32_t delay, int32_t maxBlock, int32_t margin = kPlainLineMargin) {
    return PowerOfTwoAbove(static_cast<uint32_t>(delay + maxBlock + margin));
}

// Samples a modulated line keeps beyond its delay and one block: its largest tap offset
// ceil(maxDepth), one more for the interpolation and the plain margin. The margin to give
// FDNLines for a modulated network.
constexpr int32_t ModulatedLineMargin(float maxDepth) {
    auto whole = static_cast<int32_t>(maxDepth);
    if (static_cast<float>(whole) < maxDepth) ++whole;
    return whole + 1 + kPlainLineMargin;
}

// Ring length of a modulated line of `delay` samples for blocks of up to maxBlock.
constexpr int32_t ModulatedLineLength(int32_t delay, float maxDepth, int32_t maxBlock) {
    return LineLength(delay, maxBlock, ModulatedLineMargin(maxDepth));
}

// Ring length of the shared input ring for the largest delay and maxBlock.
constexpr int32_t InputLength(int32_t largestDelay, int32_t maxBlock) {
    return PowerOfTwoAbove(static_cast<uint32_t>((largestDelay > maxBlock ? largestDelay : maxBlock) + 7));
}

// One-pole damping y = b*m - a*y1 for a line of `delay` samples, losing dbLow per
// refLength samples at 0 Hz and dbHigh at the Nyquist frequency (single precision).
// Callers pass rates in dB per second and the sample rate as refLength. A pass so long
// that both gains underflow gives a = b = 0 (a silent line) instead of NaN. Neither end
// decays more slowly than dsp::kSlowestLoopDecay per refLength samples (dsp::LoopDecayRate),
// so no line keeps any part of the spectrum for ever; `passStretch` is how many samples
// longer than `delay` a pass runs on average (a swept tap reads further back), and the
// bound then holds over that longer pass. The pole is bounded as dsp::BoundDampingPole
// does, so the filter's state never outlives the pass.
void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b,
                           float passStretch = 0.0f);

}  // namespace orlune::fdn
