/*
 * Turns drag distance and wheel notches into changes of the knob's value, then marks the control
 * for repaint.
 */
#include "framework/graphics/IKnobControl.h"

namespace orlune {

void IKnobControl::MouseDrag(int, int, int dx, int dy, const MouseModifiers& mod) {
    // Example: height 100 and gearing 4 make 400 px of upward drag cover the whole range; Shift or
    // Control stretches it to 4000 px.
    const double g = (mod.S || mod.C) ? gearing_ * 10.0 : gearing_;
    double v = Value();
    if (direction_ == Direction::Vertical)
        v += static_cast<double>(dy) / static_cast<double>(rect_.T - rect_.B) / g;
    else
        v += static_cast<double>(dx) / static_cast<double>(rect_.R - rect_.L) / g;
    SetValue(v);
    MarkDirty(true);
}

void IKnobControl::MouseWheel(int, int, const MouseModifiers& mod, int notches) {
    SetValue(Value() + notches * ((mod.S || mod.C) ? 0.001 : 0.01));
    MarkDirty(true);
}

}  // namespace orlune
