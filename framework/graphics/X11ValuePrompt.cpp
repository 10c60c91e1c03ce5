/*
 * Runs a modal one-line text field as a child window of the owner. Prompt creates and maps it,
 * grabs pointer and keyboard, and edits a local string in an event loop, calling Paint after every
 * change or expose. `selected` marks the whole text as selected: the next edit replaces it.
 * Otherwise a caret sits after the text. Events for other windows go to the owner's handler, and
 * `result` is written only on commit.
 */
#include "framework/graphics/X11ValuePrompt.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "framework/graphics/DrawingKit.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/X11Canvas.h"
#include "framework/graphics/X11ModalLoop.h"

namespace orlune {

namespace {
// Longest text kept; the initial text is cut to it and typing stops at it.
constexpr size_t kMaxLength = 32;
}

X11ValuePrompt::X11ValuePrompt(Display* display, Window owner, std::function<bool(XEvent&)> ownerEvents)
    : display_(display), owner_(owner), ownerEvents_(std::move(ownerEvents)) {}

void X11ValuePrompt::Paint(Window w, const ScreenRect& where, const std::string& text, bool selected,
                           const TextStyle& style) {
    // The surface starts in the frame colour, and the inset fill leaves a one-pixel border.
    DrawingSurface s(where.W(), where.H(), 0xFF6A90D0u);
    FillRect(s, {1, 1, s.Width() - 1, s.Height() - 1}, 0xFF101216u);
    // A style size of zero or less falls back to 12.
    Font* f = FontCache::Get(style.face, style.size > 0 ? style.size : 12, false);
    int tw = 0;
    if (f != nullptr) {
        tw = f->MeasureWidth(text);
        // The selection highlight spans the measured text width plus the 3 to 5 pixel margins.
        if (selected && !text.empty()) FillRect(s, {3, 3, 5 + tw, s.Height() - 3}, 0xFF3C6EBEu);
        f->DrawString(s, text, {4, 2, s.Width() - 2, s.Height()}, Font::AlignLeft, 0xFFF0F2F8u);
    }
    // The caret is a one-pixel bar just after the text; with no font, tw stays 0 and the caret
    // sits at x 5.
    if (!selected) FillRect(s, {5 + tw, 3, 6 + tw, s.Height() - 3}, 0xFFF0F2F8u);
    const int screen = DefaultScreen(display_);
    X11Canvas canvas(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen));
    GC gc = XCreateGC(display_, w, 0, nullptr);
    canvas.Put(w, gc, s);
    XFreeGC(display_, gc);
    XFlush(display_);
}

bool X11ValuePrompt::Prompt(const ScreenRect& where, const std::string& initial, const TextStyle& style,
                            std::string& result) {
    // An empty rectangle cancels at once, with no window created.
    if (where.Empty()) return false;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes a{};
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask;
    a.background_pixel = BlackPixel(display_, screen);
    a.border_pixel = BlackPixel(display_, screen);
    a.colormap = DefaultColormap(display_, screen);
    // The field is a child of the owner, so `where` is in the owner's coordinates.
    const Window w = XCreateWindow(display_, owner_, where.L, where.T, static_cast<unsigned>(where.W()),
                                   static_cast<unsigned>(where.H()), 0, DefaultDepth(display_, screen), InputOutput,
                                   DefaultVisual(display_, screen),
                                   CWEventMask | CWBackPixel | CWBorderPixel | CWColormap, &a);
    XMapRaised(display_, w);
    // Syncing makes sure the window is mapped before grabbing, since a grab on an unviewable
    // window fails.
    XSync(display_, False);
    const bool grabbed = XGrabPointer(display_, w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    XGrabKeyboard(display_, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    std::string text = initial.substr(0, kMaxLength);
    bool selected = true;
    Paint(w, where, text, selected, style);
    if (onShown) onShown(w);
    // When the pointer grab fails the loop never runs and Prompt returns false, but the window is
    // still created and then destroyed.
    bool done = !grabbed, committed = false;
    while (!done) {
        XEvent e;
        if (!X11ModalLoop::NextEvent(display_, e)) continue;
        if (e.type == Expose && e.xexpose.window == w) {
            Paint(w, where, text, selected, style);
        } else if (e.type == ButtonPress) {
            // Inside the field the press only ends the selection; outside it cancels.
            const bool inside = e.xbutton.window == w && e.xbutton.x >= 0 && e.xbutton.y >= 0 &&
                                e.xbutton.x < where.W() && e.xbutton.y < where.H();
            if (!inside) done = true;
            selected = false;
            Paint(w, where, text, selected, style);
        } else if (e.type == KeyPress) {
            char buf[16] = {};
            KeySym k = 0;
            // One byte is held back so that buf stays terminated; n is the count of bytes
            // produced.
            const int n = XLookupString(&e.xkey, buf, sizeof buf - 1, &k, nullptr);
            if (k == XK_Return || k == XK_KP_Enter) {
                committed = done = true;
            } else if (k == XK_Escape) {
                done = true;
            } else if (k == XK_BackSpace) {
                // With the whole text selected, Backspace deletes all of it rather than one
                // character.
                if (selected) text.clear();
                else if (!text.empty()) text.pop_back();
                selected = false;
            } else if (n == 1 && buf[0] >= 0x20 && buf[0] < 0x7F) {
                if (selected) text.clear();
                selected = false;
                if (text.size() < kMaxLength) text.push_back(buf[0]);
            }
            Paint(w, where, text, selected, style);
        } else if (ownerEvents_ && !ownerEvents_(e)) {
            done = true;
        }
    }
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XDestroyWindow(display_, w);
    XFlush(display_);
    // An uncommitted prompt leaves `result` as it was.
    if (committed) result = text;
    return committed;
}

}  // namespace orlune
