#pragma once
// A control changed by dragging: vertical (or horizontal) movement over the control's
// height (or width) times the gearing covers the range; Shift or Control makes it ten
// times finer. The wheel moves 0.01 per notch, 0.001 with Shift or Control.

#include "framework/graphics/IControl.h"

namespace orlune {

class IKnobControl : public IControl {
public:
    enum class Direction { Vertical, Horizontal };

    IKnobControl(EditorDelegate* plug, const ScreenRect& rect, int paramIdx, BlendSetting blend = {})
        : IControl(plug, rect, paramIdx, blend) {}

    void MouseDrag(int x, int y, int dx, int dy, const MouseModifiers& mod) override;
    void MouseWheel(int x, int y, const MouseModifiers& mod, int notches) override;

    void SetDirection(Direction d) { direction_ = d; }
    Direction GetDirection() const { return direction_; }
    void SetGearing(double g) { gearing_ = g; }
    double Gearing() const { return gearing_; }

protected:
    Direction direction_ = Direction::Vertical;
    double gearing_ = 4.0;
};

}  // namespace orlune
