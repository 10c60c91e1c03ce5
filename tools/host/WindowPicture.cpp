/*
 * Reads a window's contents from the pixmap the Composite extension keeps for a redirected window,
 * rather than from the screen. Keep or KeepTopLevels runs first so that the server redirects the
 * windows; Read then names the pixmap backing `top`, finds where `w` lies in it, and copies the
 * requested area pixel by pixel into a DrawingSurface. Each call checks for Composite 0.2 and,
 * where it makes requests, traps X errors and syncs so that they are counted before it returns.
 */
#include "tools/host/WindowPicture.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>

#include "framework/graphics/X11ErrorTrap.h"

namespace orlune::host {

namespace {

// NameWindowPixmap, which the pictures are read through, came with version 0.2.
bool HasComposite(Display* d) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (XCompositeQueryExtension(d, &event, &error) == 0) return false;
    if (XCompositeQueryVersion(d, &major, &minor) == 0) return false;
    // Any major version above 0 also passes: 1.0 passes, 0.1 fails.
    return major > 0 || minor >= 2;
}

}  // namespace

bool WindowPicture::Keep(Display* d, Window top) {
    if (!HasComposite(d)) return false;
    X11ErrorTrap trap(d);
    XCompositeRedirectWindow(d, top, CompositeRedirectAutomatic);
    // XSync waits until the server has handled the redirect, so any error it causes reaches the
    // trap before Errors() is read.
    XSync(d, False);
    return trap.Errors() == 0;
}

bool WindowPicture::KeepTopLevels(Display* d) {
    if (!HasComposite(d)) return false;
    X11ErrorTrap trap(d);
    // Redirecting the root's subwindows covers every top-level window, those there now and those
    // made later.
    XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
    XSync(d, False);
    return trap.Errors() == 0;
}

DrawingSurface WindowPicture::Read(Display* d, Window top, Window w, int width, int height) {
    if (width <= 0 || height <= 0 || !HasComposite(d)) return {};
    X11ErrorTrap trap(d);
    // Where `w` lies in the pixmap, which holds `top` with its border.
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = 0;
    // Translating (0, 0) of `w` into `top` gives its offset inside top's border; adding the border
    // width moves it into the pixmap, which includes the border. For example, w at (10, 20) in a
    // top with a 2-pixel border lies at (12, 22).
    if (XGetWindowAttributes(d, top, &a) == 0 || XTranslateCoordinates(d, w, top, 0, 0, &x, &y, &child) == 0)
        return {};
    x += a.border_width;
    y += a.border_width;
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, top);
    XSync(d, False);
    if (trap.Errors() != 0) return {};
    DrawingSurface s;
    // The area must lie wholly inside the pixmap, which is the window plus its border on each
    // side: a 100x50 window with a 1-pixel border gives 102x52.
    if (x >= 0 && y >= 0 && x + width <= a.width + 2 * a.border_width &&
        y + height <= a.height + 2 * a.border_width) {
        XImage* im = XGetImage(d, pixmap, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap);
        if (im != nullptr) {
            s.Resize(width, height);
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col)
                    s.SetPixel(col, row, 0xFF000000u | static_cast<uint32_t>(XGetPixel(im, col, row) & 0xFFFFFFu));
            XDestroyImage(im);
        }
    }
    // The named pixmap is freed whether or not the image was read. The surface stays empty when
    // the area falls outside or XGetImage fails.
    XFreePixmap(d, pixmap);
    return s;
}

}  // namespace orlune::host
