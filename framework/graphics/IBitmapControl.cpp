#include "framework/graphics/IBitmapControl.h"

#include <algorithm>

#include "framework/graphics/IGraphics.h"

namespace orlune {

int IBitmapControl::CurrentFrame() const {
    if (bitmap_.N <= 1) return 1;
    const int i = 1 + static_cast<int>(0.5 + Value() * static_cast<double>(bitmap_.N - 1));
    return std::clamp(i, 1, bitmap_.N);
}

bool IBitmapControl::Paint(IGraphics& g) {
    g.ResolveBitmap(bitmap_);  // a picture loaded for later is decoded when first drawn
    return g.DrawBitmapFrame(bitmap_, rect_, CurrentFrame(), blend_);
}

}  // namespace orlune
