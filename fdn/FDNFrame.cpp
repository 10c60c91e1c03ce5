#include "fdn/FDNFrame.h"

#include <algorithm>
#include <cmath>

#include "dsp/CoefficientsFromDecay.h"

namespace orlune::fdn {

void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b,
                           float passStretch) {
    const float r = static_cast<float>(delay) / static_cast<float>(refLength);
    // The least loss per pass; without a stretch min(r x rate, this) is r x LoopDecayRate(rate)
    // to the bit, as rounding keeps order.
    const float leastLoss =
        (static_cast<float>(delay) + std::max(passStretch, 0.0f)) / static_cast<float>(refLength) * dsp::kSlowestLoopDecay;
    const float g0 = powf(10.0f, std::min(r * dbLow, leastLoss) * 0.05f);
    const float g1 = powf(10.0f, std::min(r * dbHigh, leastLoss) * 0.05f);
    const float k = 1.0f / (g1 + g0);
    // Both gains lost below the smallest float (over ~900 dB per pass): the line is silent.
    if (!std::isfinite(k)) {
        a = 0.0f;
        b = 0.0f;
        return;
    }
    a = (g1 - g0) * k;
    b = ((g0 + g0) * g1) * k;
    dsp::BoundDampingPole(g0, g1, delay, a, b);
    dsp::HoldSlowestDecay(static_cast<float>(delay) + std::max(passStretch, 0.0f), refLength, a, b);
}

}  // namespace orlune::fdn
