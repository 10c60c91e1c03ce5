#pragma once
// A loaded picture as controls hold it: the pixels (owned by the process-wide bitmap
// cache, never freed while the process runs), its size, and how many frames it holds and
// in which direction they are laid. Frames are numbered from 1; a frame is the whole part
// of width (or height) divided by the frame count. A picture loaded for later has its size
// but no pixels yet: `resourceId` and `cacheKey` say what IGraphics::ResolveBitmap decodes.

#include <string>

#include "framework/graphics/DrawingSurface.h"

namespace orlune {

struct BitmapHandle {
    const DrawingSurface* bitmap = nullptr;
    int W = 0;
    int H = 0;
    int N = 1;
    bool framesAreHorizontal = false;
    int resourceId = 0;  // of a picture still to decode; 0 once decoded or when none
    std::string cacheKey;

    int FrameWidth() const { return framesAreHorizontal && N > 0 ? W / N : W; }
    int FrameHeight() const { return !framesAreHorizontal && N > 0 ? H / N : H; }
};

}  // namespace orlune
