#pragma once
// A picture, optionally bound to a parameter: shows frame 1 + round(value x (frames - 1)).
// Its rectangle is one frame's size at (x, y).

#include "framework/graphics/BitmapHandle.h"
#include "framework/graphics/IControl.h"

namespace orlune {

class IBitmapControl : public IControl {
public:
    IBitmapControl(EditorDelegate* plug, int x, int y, const BitmapHandle& bitmap, int paramIdx = -1,
                   BlendSetting blend = {})
        : IControl(plug, {x, y, x + bitmap.FrameWidth(), y + bitmap.FrameHeight()}, paramIdx, blend),
          bitmap_(bitmap) {}

    bool Paint(IGraphics& g) override;
    const BitmapHandle& Bitmap() const { return bitmap_; }
    // The frame the current value shows, 1..frames.
    int CurrentFrame() const;

protected:
    BitmapHandle bitmap_;
};

}  // namespace orlune
