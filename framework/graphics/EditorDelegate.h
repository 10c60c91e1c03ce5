#pragma once
// What an editor needs of the plug-in it belongs to. The plug-in framework implements it;
// tests use a fake. Every call comes from the editor's user-interface thread; the
// implementation takes the plug-in's lock where it touches plug-in state.

#include <string>
#include <vector>

namespace orlune {

class EditorDelegate {
public:
    virtual ~EditorDelegate() = default;

    virtual int ParameterCount() const = 0;
    // The parameter's value normalised to 0..1 (what the editor's controls hold).
    virtual double ParameterNormalised(int index) const = 0;
    // The parameter's value in its own unit, and that value as the host is shown it.
    virtual double ParameterValue(int index) const = 0;
    virtual std::string ParameterDisplayText(int index) const = 0;
    // The named values of a parameter (e.g. 0 "off", 1 "on"), in the parameter's own
    // unit; empty when the parameter has none.
    struct NamedValue {
        double value;
        std::string name;
    };
    virtual std::vector<NamedValue> ParameterNamedValues(int index) const = 0;
    // A value in the parameter's own unit normalised to 0..1 (clamped to the range).
    virtual double ParameterToNormalised(int index, double value) const = 0;
    // Sets the parameter from the editor: the plug-in applies the value under its lock
    // and informs the host as an automation change.
    virtual void SetParameterFromEditor(int index, double normalised) = 0;
    // Brackets a gesture (a drag) for hosts that record edits.
    virtual void BeginParameterEdit(int /*index*/) {}
    virtual void EndParameterEdit(int /*index*/) {}

    virtual int PresetCount() const = 0;
    virtual int CurrentPreset() const = 0;
    virtual std::string PresetName(int index) const = 0;
    virtual void SelectPreset(int index) = 0;
};

}  // namespace orlune
