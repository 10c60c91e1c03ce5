#include "fdn/ModOscillator.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

}  // namespace

void ModOscillator::SetRate(float rateHz, int32_t sampleRate, double factor) {
    increment = static_cast<float>(static_cast<double>(rateHz) * (kTwoPi / static_cast<double>(sampleRate)) * factor);
}

void ModOscillator::SetPhaseFromPosition(double samplePos) {
    const double c = static_cast<double>(increment) * (samplePos * kInvTwoPi);
    // The fraction in double: exact for any finite position (a 32-bit cycle count is not).
    phase = static_cast<float>((c - std::trunc(c)) * kTwoPi);
}

void ModOscillator::BeginBlock(int32_t sampleRate, int32_t nFrames, bool glide) {
    gliding = glide && !(increment > 0.0f);
    if (!gliding) {
        step = increment;
        return;
    }
    // A quarter-second slope, but never steeper than one that closes the gap in this block.
    const double perSample = std::min(4.0 / static_cast<double>(sampleRate), 1.0 / static_cast<double>(std::max(nFrames, 1)));
    step = static_cast<float>(static_cast<double>(-phase) * perSample);
    closing = 4 * static_cast<int64_t>(nFrames) >= static_cast<int64_t>(sampleRate);
    fromAbove = phase > 0.0f;
    if (increment == 0.0f && std::fabs(static_cast<double>(phase)) < 1e-12) {
        step = 0.0f;
        phase = 0.0f;
    }
}

void ModOscillator::EndBlock() {
    if (gliding && (closing || (fromAbove ? phase < 0.0f : phase > 0.0f))) phase = 0.0f;
    const double p = static_cast<double>(phase);
    if (p > kTwoPi || !(phase >= 0.0f)) phase = static_cast<float>(p - kTwoPi * std::floor(p / kTwoPi));
}

}  // namespace orlune
