/*
 * Sets the oscillator's rate and timeline phase, and picks each block's step. SetRate fixes the
 * increment and the count's step in cycles, and SetPhaseFromPosition locks the count to the
 * timeline. BeginBlock then either hands the phase to the count or computes a glide toward 0.
 * EndBlock snaps a finished glide to 0 and wraps the float phase.
 */
#include "fdn/ModOscillator.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr float kBelowTwoPi = 6.2831850f;  // the float below the float nearest 2 pi

}  // namespace

float ModOscillator::RadiansOf(uint64_t units) {
    const auto r = static_cast<float>(TimelinePhase::ExactCyclesOf(units) * kTwoPi);
    // Rounding of a count just under one cycle can reach the float nearest 2 pi, which lies above
    // 2 pi; the clamp holds it below.
    return r > kBelowTwoPi ? kBelowTwoPi : r;
}

void ModOscillator::SetRate(float rateHz, int32_t sampleRate, double factor) {
    // The count steps in cycles: 1 Hz at 48000 gives 2 pi / 48000 radians, or 1/48000 cycle per
    // sample.
    increment = static_cast<float>(static_cast<double>(rateHz) * (kTwoPi / static_cast<double>(sampleRate)) * factor);
    count.SetStep(static_cast<double>(increment) * kInvTwoPi);
}

void ModOscillator::SetPhaseFromPosition(double samplePos) {
    count.SetFromPosition(samplePos);
    counting = true;
    phase = RadiansOf(count.Units());
}

void ModOscillator::BeginBlock(int32_t sampleRate, int32_t nFrames, bool glide) {
    // The negated test also sends a negative increment to the glide.
    gliding = glide && !(increment > 0.0f);
    if (!gliding) {
        step = increment;
        if (!counting) {
            // Runs on from where the phase stands.
            count.SetCycles(static_cast<double>(phase) * kInvTwoPi);
            counting = true;
            phase = RadiansOf(count.Units());
        }
        return;
    }
    counting = false;
    // A quarter-second slope, but never steeper than one that closes the gap in this block.
    const double perSample = std::min(4.0 / static_cast<double>(sampleRate), 1.0 / static_cast<double>(std::max(nFrames, 1)));
    step = static_cast<float>(static_cast<double>(-phase) * perSample);
    // With 4n >= fs the slope is 1/n of the gap, so the block ends at 0 up to rounding.
    closing = 4 * static_cast<int64_t>(nFrames) >= static_cast<int64_t>(sampleRate);
    fromAbove = phase > 0.0f;
    if (increment == 0.0f && std::fabs(static_cast<double>(phase)) < 1e-12) {
        step = 0.0f;
        phase = 0.0f;
    }
}

void ModOscillator::EndBlock() {
    if (counting) return;  // the count keeps it within one cycle
    if (gliding && (closing || (fromAbove ? phase < 0.0f : phase > 0.0f))) phase = 0.0f;
    const double p = static_cast<double>(phase);
    // Exactly 2 pi is left as it is. A phase of -0.5 becomes about 5.78.
    if (p > kTwoPi || !(phase >= 0.0f)) phase = static_cast<float>(p - kTwoPi * std::floor(p / kTwoPi));
}

}  // namespace orlune
