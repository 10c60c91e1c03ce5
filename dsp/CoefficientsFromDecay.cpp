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

void BoundFeedingPole(int32_t refLength, float& a, float& b) {
    const double perSample =
        std::pow(10.0, static_cast<double>(kSlowestFeedingLoopDecay) * 0.05 / static_cast<double>(refLength));
    // Rounded toward zero, as the bound must hold.
    float bound = static_cast<float>(perSample);
    if (static_cast<double>(bound) > perSample) bound = std::nextafter(bound, 0.0f);
    const float magnitude = std::fabs(a);
    if (magnitude <= bound) return;
    const double louder = static_cast<double>(b) / (1.0 - static_cast<double>(magnitude));
    a = std::copysign(bound, a);
    b = static_cast<float>(louder * (1.0 - static_cast<double>(bound)));
}

void HoldSlowestDecay(float pass, int32_t refLength, float& a, float& b) {
    // ln(rho): the slowest decay per sample, in nepers.
    const double lnRho = static_cast<double>(kSlowestLoopDecay) * 0.05 * std::log(10.0) / static_cast<double>(refLength);
    const double rho = std::exp(lnRho);
    const double magnitude = std::fabs(static_cast<double>(a));
    const double rhoPass = std::exp(lnRho * static_cast<double>(pass));
    // The largest b whose pass gains at most 1 on the circle; designs at the bound itself
    // (a = 0, b = rho^pass in float) pass within this rounding margin.
    constexpr double kRounding = 1e-6;
    const double limit = rhoPass / rho * (rho - magnitude);
    if (static_cast<double>(b) <= limit * (1.0 + kRounding)) return;
    const double quieter = static_cast<double>(b) / (1.0 + magnitude);
    const double held = std::max((rhoPass - quieter) / (rhoPass / rho + quieter), 0.0);
    // Rounded toward zero: near the unit circle one unit in the last place of a is a good
    // part of rho - |a|, and rounding up would let the slowest mode outlast the bound.
    float heldA = static_cast<float>(held);
    if (static_cast<double>(heldA) > held) heldA = std::nextafter(heldA, 0.0f);
    float heldB = static_cast<float>(quieter * (1.0 + static_cast<double>(heldA)));
    if (static_cast<double>(heldB) > rhoPass / rho * (rho - static_cast<double>(heldA))) {
        heldB = std::nextafter(heldB, 0.0f);
    }
    a = std::copysign(heldA, a);
    b = heldB;
}

}  // namespace orlune::dsp
