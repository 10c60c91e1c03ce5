/*
 * A button that cycles its value between 0 and 1 on each press, mirrors it into the plug-in's lock
 * flag and shows "U" or "L".
 */
#include "plugin/editor/IMixLockButton.h"

#include "framework/graphics/IGraphics.h"

namespace orlune {

IMixLockButton::IMixLockButton(EditorDelegate* plug, int x, int y, std::atomic<bool>* lock, const TextStyle& style)
    : IControl(plug, {x, y, x + 10, y + 10}), lock_(lock) {
    style_ = style;
}

void IMixLockButton::MouseDown(int, int, const MouseModifiers&) {
    double v = Value() + 1.0;
    // From 0 the sum 1 stays, and from 1 the sum 2 wraps to 0. The tolerance leaves 1 itself in
    // range.
    if (v > 1.001) v = 0.0;
    SetValue(v);
    if (lock_ != nullptr) lock_->store(v != 0.0);
    MarkDirty(true);
}

bool IMixLockButton::Paint(IGraphics& g) { return g.DrawTextInRect(style_, Value() == 0.0 ? "U" : "L", rect_); }

}  // namespace orlune
