#pragma once
// A loaded picture as controls hold it: the pixels (owned by the process-wide bitmap
// cache, never freed while the process runs), its size, and how many frames it holds and
// in which direction they are laid. Frames are numbered from 1; a frame is the whole part
// of width (or height) divided by the frame count.

#include "framework/graphics/DrawingSurface.h"

namespace orlune {

struct BitmapHandle {
    const DrawingSurface* bitmap = nullptr;
    int W = 0;
    int H = 0;
    int N = 1;
    bool framesAreHorizontal = false;

    int FrameWidth() const { return framesAreHorizontal && N > 0 ? W / N : W; }
    int FrameHeight() const { return !framesAreHorizontal && N > 0 ? H / N : H; }
};

}  // namespace orlune
