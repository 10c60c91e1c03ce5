#pragma once
// One plug-in parameter: name, label, kind, range, step, display precision and the current
// value in the parameter's own unit (degrees, dB, counts...). The host sees it as a
// normalised number 0..1 (linear shape). Setting a value clamps it to the range at both
// ends, rounds int and bool values to whole steps and ignores NaN, so no host value or
// saved state can leave the range or hold a value between two steps. The value is atomic
// so that host and editor threads may read it while the audio thread's owner writes it
// under the plug-in's lock; the definition itself is made once, before the host sees the
// plug-in.

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

namespace orlune {

class ParameterRecord {
public:
    enum class Kind { None, Double, Int, Bool };

    ParameterRecord() = default;
    ParameterRecord(const ParameterRecord&) = delete;
    ParameterRecord& operator=(const ParameterRecord&) = delete;

    void DefineDouble(const char* name, double defaultValue, double minimum, double maximum,
                      double step, const char* label = "");
    void DefineInt(const char* name, int defaultValue, int minimum, int maximum,
                   const char* label = "");
    void DefineBool(const char* name, bool defaultValue, const char* label = "");

    // A text shown in place of the number for this whole value ("off", "on" of a bool).
    void SetDisplayText(int value, const char* text);

    Kind GetKind() const { return kind_; }
    const std::string& Name() const { return name_; }
    const std::string& Label() const { return label_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    double Default() const { return default_; }
    int DisplayPrecision() const { return precision_; }
    bool CanAutomate() const { return true; }

    double Value() const { return value_.load(std::memory_order_relaxed); }
    // Sets the value in the parameter's own unit as Conform gives it; NaN is ignored.
    void Set(double value);
    // Sets from a normalised host value (clamped to 0..1; NaN ignored); int and bool
    // values are rounded to the nearest step. The normalised value of the current value
    // keeps it exactly: a value read and sent back changes nothing, where the way back
    // through the range could land a rounding step away.
    void SetNormalized(double normalized);
    // The same from a host's single-precision value: the current value's normalised value
    // as a host reads it (rounded to single precision) keeps the current value.
    void SetNormalizedFromHost(float normalized);
    double GetNormalized() const { return ToNormalized(Value()); }

    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;
    double Clamp(double value) const;
    // The value as the parameter holds it: int and bool values rounded to the nearest whole
    // step (halves up, as from a normalised value), then clamped to the range. NaN stays NaN.
    double Conform(double value) const;

    // Display text of the current value, as the host and the editor show it.
    std::string DisplayText() const { return DisplayTextFor(Value()); }
    std::string DisplayTextFor(double value) const;

private:
    void Define(Kind kind, const char* name, double defaultValue, double minimum, double maximum,
                double step, const char* label);

    Kind kind_ = Kind::None;
    std::string name_;
    std::string label_;
    double min_ = 0.0;
    double max_ = 1.0;
    double step_ = 1.0;
    double default_ = 0.0;
    int precision_ = 0;
    std::map<int, std::string> displayTexts_;
    std::atomic<double> value_{0.0};
};

}  // namespace orlune
