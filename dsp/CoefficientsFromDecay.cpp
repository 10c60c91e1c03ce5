#include "dsp/CoefficientsFromDecay.h"

#include <algorithm>
#include <cmath>

namespace orlune::dsp {

void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b) {
    const float t = static_cast<float>(delay) / static_cast<float>(refLength);
    const float gLow = std::pow(10.0f, t * dbLow * 0.05f);
    const float gHigh = std::pow(10.0f, t * dbHigh * 0.05f);
    const double d = 1.0 / (static_cast<double>(gHigh + gLow) + 1e-18);
    a = static_cast<float>(static_cast<double>(gHigh - gLow) * d);
    b = static_cast<float>(static_cast<double>(2.0f * gLow * gHigh) * d);
    BoundDampingPole(gLow, gHigh, delay, a, b);
}

void BoundDampingPole(float gLow, float gHigh, int32_t delay, float& a, float& b) {
    constexpr float kLargestBelowOne = 0x1.fffffep-1f;
    const float louder = std::max(gLow, gHigh);
    const float magnitude = std::fabs(a);
    // Within the bound already: louder^(1/delay) >= louder for gains up to 1.
    if (magnitude <= louder && magnitude < 1.0f) return;
    // The louder end's loss spread over the pass: the slowest the state may die.
    const double perSample = std::pow(static_cast<double>(louder), 1.0 / static_cast<double>(std::max(delay, 1)));
    const float bound = std::min(static_cast<float>(perSample), kLargestBelowOne);
    if (magnitude <= bound) return;
    a = std::copysign(bound, a);
    b = louder * (1.0f - bound);
}

}  // namespace orlune::dsp
