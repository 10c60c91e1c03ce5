#pragma once
// The 175 factory presets: one row per preset, in program order. A row gives the preset's
// name, reverb mode, decay, damping, room size, the mode's three knobs, gain and sends, and
// any further values in which it differs from "Default"; every other parameter takes its
// value in "Default".

#include <array>
#include <cstdint>
#include <vector>

#include "plugin/OrluneParameters.h"

namespace orlune {

class IPlugBase;

struct PresetSetting {
    int index;
    double value;
};

using PresetSettings = std::vector<PresetSetting>;

struct PresetRow {
    const char* name;
    int mode;
    double reverbTime;   // seconds
    double damping;      // "High Frequency Dampening", dB per second
    double scaleX, scaleY, scaleZ;  // metres
    std::array<double, 3> knobs;    // the mode's three knobs, in knob order
    double gain;         // dB
    double sends;        // fraction
    PresetSettings more;  // (index, value) pairs
};

constexpr int kNumPresets = 175;

// The row's values in parameter order.
std::array<double, kNumParams> PresetValues(const PresetRow& row);

// Declares every factory preset on the plug-in in program order; returns the list of
// their reverb modes (entry i = "Reverb Mode" of preset i).
std::vector<int32_t> AddFactoryPresets(IPlugBase& plug);

}  // namespace orlune
