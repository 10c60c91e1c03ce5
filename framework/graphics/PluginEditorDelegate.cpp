/*
 * Forwards the editor's requests to the plug-in, looking each parameter up by index. A missing
 * parameter yields 0, an empty text, no named values or NaN, and begin or end gestures for it are
 * dropped. Changes are passed on unchecked.
 */
#include "framework/graphics/PluginEditorDelegate.h"

#include <cmath>
#include <limits>

namespace orlune {

double PluginEditorDelegate::ParameterNormalised(int index) const {
    const ParameterRecord* p = plug_->ParameterAt(index);
    return p != nullptr ? p->GetNormalized() : 0.0;
}

double PluginEditorDelegate::ParameterValue(int index) const {
    const ParameterRecord* p = plug_->ParameterAt(index);
    return p != nullptr ? p->Value() : 0.0;
}

std::string PluginEditorDelegate::ParameterDisplayText(int index) const {
    const ParameterRecord* p = plug_->ParameterAt(index);
    return p != nullptr ? p->DisplayText() : std::string();
}

std::vector<EditorDelegate::NamedValue> PluginEditorDelegate::ParameterNamedValues(int index) const {
    const ParameterRecord* p = plug_->ParameterAt(index);
    // Only boolean parameters list named values: 0 and 1, each with the text the parameter shows
    // for it.
    if (p == nullptr || p->GetKind() != ParameterRecord::Kind::Bool) return {};
    return {{0.0, p->DisplayTextFor(0.0)}, {1.0, p->DisplayTextFor(1.0)}};
}

double PluginEditorDelegate::ParameterToNormalised(int index, double value) const {
    const ParameterRecord* p = plug_->ParameterAt(index);
    // NaN tells the caller that the value could not be converted. Finite values are clamped by the
    // parameter before normalising.
    if (p == nullptr || !std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
    return p->ToNormalized(p->Clamp(value));
}

void PluginEditorDelegate::SetParameterFromEditor(int index, double normalised) {
    plug_->SetParameterFromEditor(index, normalised);
}

void PluginEditorDelegate::BeginParameterEdit(int index) {
    if (plug_->ParameterAt(index) != nullptr) plug_->BeginInformHostOfParamChange(index);
}

void PluginEditorDelegate::EndParameterEdit(int index) {
    if (plug_->ParameterAt(index) != nullptr) plug_->EndInformHostOfParamChange(index);
}

}  // namespace orlune
