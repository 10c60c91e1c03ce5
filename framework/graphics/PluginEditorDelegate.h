#pragma once
// The editor's view of a plug-in built on IPlugBase: parameter values and texts from its
// parameter records, changes through IPlugBase::SetParameterFromEditor (which takes the
// plug-in's lock and informs the host), gestures as the host's begin and end of an edit,
// and the plug-in's programs. Does not own the plug-in.

#include "framework/IPlugBase.h"
#include "framework/graphics/EditorDelegate.h"

namespace orlune {

class PluginEditorDelegate : public EditorDelegate {
public:
    explicit PluginEditorDelegate(IPlugBase* plug) : plug_(plug) {}

    int ParameterCount() const override { return plug_->NumParams(); }
    double ParameterNormalised(int index) const override;
    double ParameterValue(int index) const override;
    std::string ParameterDisplayText(int index) const override;
    std::vector<NamedValue> ParameterNamedValues(int index) const override;
    double ParameterToNormalised(int index, double value) const override;
    void SetParameterFromEditor(int index, double normalised) override;
    void BeginParameterEdit(int index) override;
    void EndParameterEdit(int index) override;

    int PresetCount() const override { return plug_->NumPresets(); }
    int CurrentPreset() const override { return plug_->CurrentPreset(); }
    std::string PresetName(int index) const override { return plug_->PresetName(index); }
    void SelectPreset(int index) override { plug_->SelectPreset(index); }

    IPlugBase* Plugin() const { return plug_; }

private:
    IPlugBase* plug_;
};

}  // namespace orlune
