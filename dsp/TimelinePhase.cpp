#include "dsp/TimelinePhase.h"

#include <cmath>

namespace orlune {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// A whole number (finite) modulo 2^64, as a count.
uint64_t WholeModulo(double whole) {
    const double r = std::fmod(whole, TimelinePhase::kUnitsPerCycle);  // exact, (-2^64, 2^64)
    if (r >= kTwo63) return static_cast<uint64_t>(r);
    if (r >= -kTwo63) return static_cast<uint64_t>(static_cast<int64_t>(r));
    return static_cast<uint64_t>(r + TimelinePhase::kUnitsPerCycle);  // exact: below 2^63
}

// Units of a fraction of a cycle f in [0, 1], nearest; 1 wraps to 0.
uint64_t FractionUnits(double f) {
    const double u = std::nearbyint(f * TimelinePhase::kUnitsPerCycle);
    return u >= TimelinePhase::kUnitsPerCycle ? 0 : static_cast<uint64_t>(u);
}

}  // namespace

int64_t TimelinePhase::PositionModulo(double samplePos, int64_t length) {
    if (length <= 0 || !std::isfinite(samplePos)) return 0;
    const auto l = static_cast<double>(length);
    double r = std::fmod(std::floor(samplePos), l);  // exact, (-length, length)
    if (r < 0.0) r += l;                               // exact: a whole number below length
    return static_cast<int64_t>(r);
}

void TimelinePhase::SetStep(double cyclesPerSample) {
    if (!std::isfinite(cyclesPerSample)) cyclesPerSample = 0.0;
    const double s = cyclesPerSample - std::nearbyint(cyclesPerSample);  // [-0.5, 0.5]
    const double u = std::nearbyint(s * kUnitsPerCycle);
    step = u >= kTwo63 ? static_cast<uint64_t>(u) : static_cast<uint64_t>(static_cast<int64_t>(u));
}

void TimelinePhase::SetCycles(double cycles) {
    if (!std::isfinite(cycles)) cycles = 0.0;
    units = FractionUnits(cycles - std::floor(cycles));
}

void TimelinePhase::SetFromPosition(double samplePos, double offsetCycles) {
    if (!std::isfinite(samplePos)) samplePos = 0.0;
    SetCycles(offsetCycles);
    const double whole = std::floor(samplePos);
    units += WholeModulo(whole) * step;
    // The fraction's share of one step, signed as the step is.
    const double part = (samplePos - whole) * static_cast<double>(static_cast<int64_t>(step));
    units += static_cast<uint64_t>(static_cast<int64_t>(std::nearbyint(part)));
}

}  // namespace orlune
