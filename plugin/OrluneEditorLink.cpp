// Where the plug-in builds its editor and keeps it in step: the constructor's editor
// steps, the controls shown per reverb mode and per active source, the source map's tables
// and the "Mix" knob used by the mix lock.
#include "framework/graphics/IGraphics.h"
#include "plugin/Orlune.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"
#include "plugin/editor/IFarNearControl.h"
#include "plugin/editor/OrluneEditor.h"

namespace orlune {

void Orlune::CreateEditorSurface() { editor_ = std::make_shared<OrluneEditor>(*this); }

void Orlune::AddParameterControl(int index) { editor_->AddParameterControl(index); }

void Orlune::ShowReverbModeControls(int mode) {
    if (editor_) editor_->ShowReverbMode(mode);
}

void Orlune::AddRemainingControls() { editor_->AddRemainingControls(&mixLock); }

void Orlune::AttachEditorSurface() { editor_->Attach(presetModes_); }

// The "Mix" value the knob shows (normalised). Read from the parameter, which the knob
// always follows, so that a change made without the editor is seen too.
double Orlune::MixControlValue() const { return ParameterAt(kMix)->GetNormalized(); }

// Turns the "Mix" knob to a value as a user would: the knob shows it, the host is told
// and the plug-in follows.
void Orlune::SetMixControlValue(double normalized) {
    ICircleKnobMultiControlText* knob = editor_->MixKnob();
    knob->ReceiveValue(normalized);
    knob->MarkDirty(true);
}

void Orlune::ShowActiveSourceControls(int active) {
    if (editor_) editor_->ShowActiveSource(active);
}

void Orlune::SetMapSourceDirection(int source, const Point3& direction) {
    if (editor_ && editor_->SourceMap()) editor_->SourceMap()->SetSourceDirection(source, direction);
}

void Orlune::SetMapSourceDistance(int source, float distance) {
    if (editor_ && editor_->SourceMap()) editor_->SourceMap()->SetSourceDistance(source, distance);
}

void Orlune::SetMapSourceMuted(int source, bool muted) {
    if (editor_ && editor_->SourceMap()) editor_->SourceMap()->SetSourceMuted(source, muted);
}

void Orlune::SetMapOrientation(const Point3& angles) {
    if (editor_ && editor_->SourceMap()) editor_->SourceMap()->SetOrientation(angles);
}

}  // namespace orlune
