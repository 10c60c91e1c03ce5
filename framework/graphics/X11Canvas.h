#pragma once
// Shows a DrawingSurface in an X window: converts the ARGB pixels to the visual's pixel
// layout and puts them with XPutImage. Owns its image buffer; the display and window
// belong to the caller.

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "framework/graphics/DrawingSurface.h"

namespace orlune {

class X11Canvas {
public:
    X11Canvas(Display* display, Visual* visual, int depth);
    ~X11Canvas();
    X11Canvas(const X11Canvas&) = delete;
    X11Canvas& operator=(const X11Canvas&) = delete;

    // Puts the whole surface at (0, 0) of the drawable.
    void Put(Drawable d, GC gc, const DrawingSurface& s);

private:
    void Resize(int w, int h);

    Display* display_;
    Visual* visual_;
    int depth_;
    XImage* image_ = nullptr;
    std::vector<uint32_t> buffer_;
    int redShift_ = 16, greenShift_ = 8, blueShift_ = 0;
    bool direct_ = false;
};

}  // namespace orlune
