// Where the plug-in keeps its editor in step. Until the editor exists these only do what
// the plug-in itself needs (the "Mix" value for the mix lock); the editor fills them in.
#include "plugin/Orlune.h"

namespace orlune {

void Orlune::CreateEditorSurface() {}

void Orlune::AddParameterControl(int /*index*/) {}

// The mode's background and its three knobs shown, the others hidden.
void Orlune::ShowReverbModeControls(int /*mode*/) {}

// The four controls of the active source shown, those of the other sources hidden.
void Orlune::ShowActiveSourceControls(int /*activeSource*/) {}

// The source map's tables for this source (direction, distance, mute) and a redraw.
void Orlune::ShowSourceOnMap(int /*source*/) {}

// The source map's head orientation (the base orientation, not the turned one).
void Orlune::ShowOrientationOnMap() {}

void Orlune::AddRemainingControls() {}

void Orlune::AttachEditorSurface() {}

// The "Mix" knob's value (normalised); without an editor, the parameter's.
double Orlune::MixControlValue() const { return ParameterAt(kMix)->GetNormalized(); }

// Turns the "Mix" knob to a value as a user would: the host is told and the plug-in
// follows.
void Orlune::SetMixControlValue(double normalized) { SetParameterFromEditor(kMix, normalized); }

}  // namespace orlune
