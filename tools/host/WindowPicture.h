#pragma once
// A window's picture as the clients drew it, whatever covers it on the screen. The X
// server keeps a kept window and everything inside it in an offscreen pixmap of its own
// (Composite extension 0.2 or later, automatic redirection: the screen shows the window
// as before), and a picture is read from that pixmap, never from the screen, where a
// covered window shows another window's pixels. Pictures are of a 24-bit true-colour
// visual, read as opaque ARGB. Every call traps the X errors it causes.

#include <X11/Xlib.h>

#include "framework/graphics/DrawingSurface.h"

namespace orlune::host {

class WindowPicture {
public:
    // Keeps `top` and its subtree offscreen until the connection closes. Call it before
    // `top` is mapped, so that all that is drawn in it is kept. False when the server
    // cannot (no Composite extension).
    static bool Keep(Display* d, Window top);
    // The same for every top-level window: those there and those made later.
    static bool KeepTopLevels(Display* d);
    // The width x height picture at (0, 0) of `w` (`top` or a window inside it), read from
    // the pixmap that keeps `top`; an empty surface when it cannot be had (`top` not kept
    // or not mapped, or the picture not wholly inside it).
    static DrawingSurface Read(Display* d, Window top, Window w, int width, int height);
};

}  // namespace orlune::host
