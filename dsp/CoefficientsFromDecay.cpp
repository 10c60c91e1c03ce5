#include "dsp/CoefficientsFromDecay.h"

#include <cmath>

namespace orlune::dsp {

void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b) {
    const float t = static_cast<float>(delay) / static_cast<float>(refLength);
    const float gLow = std::pow(10.0f, t * dbLow * 0.05f);
    const float gHigh = std::pow(10.0f, t * dbHigh * 0.05f);
    const double d = 1.0 / (static_cast<double>(gHigh + gLow) + 1e-18);
    a = static_cast<float>(static_cast<double>(gHigh - gLow) * d);
    b = static_cast<float>(static_cast<double>(2.0f * gLow * gHigh) * d);
}

}  // namespace orlune::dsp
