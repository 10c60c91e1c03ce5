/*
 * Holds one parameter's definition and its current value. The Define helpers fill in the range,
 * the step and the display precision, and every later write goes through Conform, which rounds int
 * and bool values to whole steps and then clamps, so the atomic value stays inside the range. The
 * normalised value is linear between min_ and max_. A normalised write equal to the current
 * normalised value is skipped, so a value read and sent back changes nothing. Display text uses a
 * registered text for whole values and otherwise formats the number with the step's precision.
 */
#include "framework/ParameterRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orlune {

namespace {

// Number of decimals of a step: 0.5 -> 1, 0.01 -> 2, 0.05 -> 2, 1 -> 0 (at most 6).
int PrecisionOfStep(double step) {
    int precision = 0;
    double x = step;
    // The cap of 6 limits the decimals shown, whatever the step is.
    while (x != std::floor(x) && precision < 6) {
        ++precision;
        x *= 10.0;
    }
    return precision;
}

}  // namespace

void ParameterRecord::Define(Kind kind, const char* name, double defaultValue, double minimum,
                             double maximum, double step, const char* label) {
    kind_ = kind;
    name_ = name ? name : "";
    label_ = label ? label : "";
    min_ = minimum;
    // With a positive step this keeps max_ - min_ above zero, so ToNormalized never divides by
    // zero. For example, DefineInt(name, 3, 3, 3) gives a range of 3..4.
    max_ = std::max(maximum, minimum + step);
    step_ = step;
    default_ = defaultValue;
    precision_ = PrecisionOfStep(step);
    value_.store(defaultValue, std::memory_order_relaxed);
}

void ParameterRecord::DefineDouble(const char* name, double defaultValue, double minimum,
                                   double maximum, double step, const char* label) {
    Define(Kind::Double, name, defaultValue, minimum, maximum, step, label);
}

void ParameterRecord::DefineInt(const char* name, int defaultValue, int minimum, int maximum,
                                const char* label) {
    Define(Kind::Int, name, defaultValue, minimum, maximum, 1.0, label);
}

void ParameterRecord::DefineBool(const char* name, bool defaultValue, const char* label) {
    Define(Kind::Bool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label);
    SetDisplayText(0, "off");
    SetDisplayText(1, "on");
}

void ParameterRecord::SetDisplayText(int value, const char* text) {
    displayTexts_[value] = text ? text : "";
}

double ParameterRecord::Clamp(double value) const { return std::clamp(value, min_, max_); }

double ParameterRecord::Conform(double value) const {
    // Rounding halves up with step 1: 2.5 gives floor(3.0) = 3. For an int range of 0..4, the
    // normalised value 0.6 gives 2.4, then floor(2.9) = 2.
    if (kind_ == Kind::Int || kind_ == Kind::Bool) value = std::floor(value / step_ + 0.5) * step_;
    return Clamp(value);
}

void ParameterRecord::Set(double value) {
    if (std::isnan(value)) return;
    value_.store(Conform(value), std::memory_order_relaxed);
}

double ParameterRecord::ToNormalized(double value) const {
    // A NaN input maps to the normalised position of the default.
    if (std::isnan(value)) value = default_;
    return (Clamp(value) - min_) / (max_ - min_);
}

double ParameterRecord::FromNormalized(double normalized) const {
    double n = std::clamp(normalized, 0.0, 1.0);
    return Conform(min_ + n * (max_ - min_));
}

void ParameterRecord::SetNormalized(double normalized) {
    // Comparing against the current normalised value keeps the exact current value, where a trip
    // back through FromNormalized could land one rounding step away.
    if (std::isnan(normalized) || normalized == GetNormalized()) return;
    value_.store(FromNormalized(normalized), std::memory_order_relaxed);
}

void ParameterRecord::SetNormalizedFromHost(float normalized) {
    // The comparison is made in float, so the host's rounded copy of the current normalised value
    // counts as unchanged. A NaN fails this test and SetNormalized then ignores it.
    if (normalized == static_cast<float>(GetNormalized())) return;
    SetNormalized(normalized);
}

std::string ParameterRecord::DisplayTextFor(double value) const {
    double whole = std::floor(value);
    // The limit of 2e9 keeps the cast to int inside its range.
    if (whole == value && std::fabs(value) < 2e9) {
        auto it = displayTexts_.find(static_cast<int>(value));
        if (it != displayTexts_.end()) return it->second;
    }
    char text[64];
    if (precision_ > 0) {
        std::snprintf(text, sizeof text, "%.*f", precision_, value);
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
    }
    return text;
}

}  // namespace orlune
