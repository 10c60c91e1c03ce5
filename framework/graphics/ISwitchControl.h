#pragma once
// A picture switch bound to a parameter: each press (either button) steps to the next
// frame and wraps after the last; a double-click counts as another press. With two
// frames: frame 1 off, frame 2 on.

#include "framework/graphics/IBitmapControl.h"

namespace orlune {

class ISwitchControl : public IBitmapControl {
public:
    ISwitchControl(EditorDelegate* plug, int x, int y, int paramIdx, const BitmapHandle& bitmap,
                   BlendSetting blend = {})
        : IBitmapControl(plug, x, y, bitmap, paramIdx, blend) {
        doubleClickAsPress_ = true;
    }

    void MouseDown(int x, int y, const MouseModifiers& mod) override;
};

}  // namespace orlune
