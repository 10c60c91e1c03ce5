// Where the plug-in keeps its editor in step. Until the editor exists these only do what
// the plug-in itself needs (the "Mix" value for the mix lock); the editor fills them in.
#include "plugin/Orlune.h"

namespace orlune {

void Orlune::CreateEditorSurface() {}

void Orlune::AddParameterControl(int /*index*/) {}

void Orlune::ShowReverbModeControls(int /*mode*/) {}

void Orlune::AddRemainingControls() {}

void Orlune::AttachEditorSurface() {}

// The "Mix" knob's value (normalised); without an editor, the parameter's.
double Orlune::MixControlValue() const { return ParameterAt(kMix)->GetNormalized(); }

// Turns the "Mix" knob to a value as a user would: the host is told and the plug-in
// follows.
void Orlune::SetMixControlValue(double normalized) { SetParameterFromEditor(kMix, normalized); }

}  // namespace orlune
