/*
 * Values are stored in plain units and mapped linearly. SetParameterFromEditor turns a normalised
 * n into min + n × (max − min), and ParameterNormalised clamps to the range before dividing back.
 * Every value set, preset selection, and edit begin or end is logged, so tests can check what the
 * editor asked for.
 */
#pragma once
// A plug-in stand-in for editor tests: parameters with a linear range and optional value
// names, presets by name, and a record of what the editor asked for.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/graphics/EditorDelegate.h"

namespace orlune {

class FakeEditorDelegate : public EditorDelegate {
public:
    struct Param {
        double min = 0.0, max = 1.0, value = 0.0;
        int precision = 2;
        std::vector<NamedValue> names;
    };
    std::vector<Param> params;
    std::vector<std::string> presets;
    int current = 0;
    std::vector<std::pair<int, double>> fromEditor;  // every SetParameterFromEditor
    std::vector<int> selected;                       // every SelectPreset
    int begins = 0, ends = 0;

    explicit FakeEditorDelegate(int nParams = 4) : params(static_cast<size_t>(nParams)) {}

    int ParameterCount() const override { return static_cast<int>(params.size()); }
    double ParameterNormalised(int i) const override { return ParameterToNormalised(i, At(i).value); }
    double ParameterValue(int i) const override { return At(i).value; }
    std::string ParameterDisplayText(int i) const override {
        const Param& p = At(i);
        // A name matches when its value equals the parameter's value truncated toward zero, so 2.7
        // shows the name given for 2. Otherwise the value is printed at the parameter's precision,
        // so 0.5 at precision 2 prints as 0.50.
        for (const auto& nv : p.names)
            if (nv.value == std::trunc(p.value)) return nv.name;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", p.precision, p.value);
        return buf;
    }
    std::vector<NamedValue> ParameterNamedValues(int i) const override { return At(i).names; }
    double ParameterToNormalised(int i, double v) const override {
        const Param& p = At(i);
        // Clamping first makes out-of-range values map to exactly 0 or 1.
        return (std::clamp(v, p.min, p.max) - p.min) / (p.max - p.min);
    }
    void SetParameterFromEditor(int i, double n) override {
        fromEditor.emplace_back(i, n);
        Param& p = params.at(static_cast<size_t>(i));
        p.value = p.min + n * (p.max - p.min);
    }
    void BeginParameterEdit(int) override { ++begins; }
    void EndParameterEdit(int) override { ++ends; }
    int PresetCount() const override { return static_cast<int>(presets.size()); }
    int CurrentPreset() const override { return current; }
    std::string PresetName(int i) const override {
        // An index outside the preset list gives an empty name instead of throwing.
        return i >= 0 && i < PresetCount() ? presets[static_cast<size_t>(i)] : std::string();
    }
    void SelectPreset(int i) override {
        selected.push_back(i);
        current = i;
    }

private:
    // at() throws std::out_of_range on a bad index, so a stray parameter index from the editor
    // fails the test loudly instead of reading garbage.
    const Param& At(int i) const { return params.at(static_cast<size_t>(i)); }
};

}  // namespace orlune
