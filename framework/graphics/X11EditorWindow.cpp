/*
 * Runs the editor in an X11 window on its own display connection. Open checks the parent, then
 * creates and maps the window under an error trap. It then builds the canvas, popup menus and
 * value prompt, and paints and shows the first picture. The host's idle calls drive Idle, which
 * works off a bounded batch of events through Handle and fires the editor's tick. Handle routes
 * pointer, wheel, expose and destroy events to the IGraphics object and puts the picture on the
 * window whenever Paint returns true. destroyed_ records that the window is gone and stops further
 * drawing on it.
 */
#include "framework/graphics/X11EditorWindow.h"

#include <X11/Xutil.h>

#include <cstdlib>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/X11Canvas.h"
#include "framework/graphics/X11ErrorTrap.h"

namespace orlune {

namespace {

// Events handled per idle call: a flood is worked off over several calls, and every call
// hands the host's user-interface thread back.
constexpr int kMaxEventsPerIdle = 256;
// Two presses of the same button within 400 ms and within 4 pixels on each axis make a
// double-click.
constexpr Time kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;

// The pressed button is added to the state, because X reports the state as it was before the
// event.
MouseModifiers ModifiersOf(unsigned state, unsigned button) {
    MouseModifiers m;
    m.L = (state & Button1Mask) != 0 || button == Button1;
    m.R = (state & Button3Mask) != 0 || button == Button3;
    m.S = (state & ShiftMask) != 0;
    m.C = (state & ControlMask) != 0;
    m.A = (state & Mod1Mask) != 0;
    return m;
}

}  // namespace

X11EditorWindow::X11EditorWindow(IGraphics& g, Display* d) : graphics_(g), display_(d) {}

std::unique_ptr<X11EditorWindow> X11EditorWindow::Open(IGraphics& g, unsigned long parent) {
    Display* d = XOpenDisplay(nullptr);
    // With no display connection there is no window.
    if (d == nullptr) return nullptr;
    std::unique_ptr<X11EditorWindow> w(new X11EditorWindow(g, d));
    bool ok = false;
    {
        // From here to the end of the block, X errors are counted by the trap instead of ending
        // the process.
        X11ErrorTrap trap(d);
        const int screen = DefaultScreen(d);
        const Window root = RootWindow(d, screen);
        // Parent 0 means a top-level window on the root.
        Window parentWindow = parent != 0 ? static_cast<Window>(parent) : root;
        // The parent must exist: a stale id would only give errors from here on.
        XWindowAttributes pa;
        // A stale id makes XGetWindowAttributes return zero and also leaves a BadWindow error in
        // the trap.
        if (XGetWindowAttributes(d, parentWindow, &pa) != 0 && trap.Errors() == 0) {
            XSetWindowAttributes a{};
            a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                           StructureNotifyMask;
            a.background_pixel = BlackPixel(d, screen);
            a.border_pixel = BlackPixel(d, screen);
            a.colormap = DefaultColormap(d, screen);
            // The window takes the editor's fixed size at (0, 0) in its parent.
            w->window_ = XCreateWindow(d, parentWindow, 0, 0, static_cast<unsigned>(g.Width()),
                                       static_cast<unsigned>(g.Height()), 0, DefaultDepth(d, screen), InputOutput,
                                       DefaultVisual(d, screen), CWEventMask | CWBackPixel | CWBorderPixel | CWColormap,
                                       &a);
            // Only a top-level window gets a title and size hints; equal minimum and maximum ask
            // the window manager not to resize it.
            if (parentWindow == root) {
                XStoreName(d, w->window_, "Orlune");
                XSizeHints* hints = XAllocSizeHints();
                if (hints != nullptr) {
                    hints->flags = PMinSize | PMaxSize;
                    hints->min_width = hints->max_width = g.Width();
                    hints->min_height = hints->max_height = g.Height();
                    XSetWMNormalHints(d, w->window_, hints);
                    XFree(hints);
                }
            }
            w->gc_ = XCreateGC(d, w->window_, 0, nullptr);
            XMapWindow(d, w->window_);
            // XSync makes the server report any error from the calls above before the trap's count
            // is read.
            XSync(d, False);
            ok = trap.Errors() == 0;
        }
    }
    if (!ok) return nullptr;  // the destructor releases what was made
    const int screen = DefaultScreen(d);
    w->canvas_ = std::make_unique<X11Canvas>(d, DefaultVisual(d, screen), DefaultDepth(d, screen));
    X11EditorWindow* self = w.get();
    // The menus and the prompt get Handle as a callback; it returns false once the window has been
    // destroyed.
    auto ownerEvents = [self](XEvent& e) { return self->Handle(e); };
    w->menus_ = std::make_unique<X11PopupMenu>(d, w->window_, ownerEvents);
    w->prompt_ = std::make_unique<X11ValuePrompt>(d, w->window_, ownerEvents);
    w->lastTick_ = std::chrono::steady_clock::now();
    // The first picture is painted and shown before the host's first idle call.
    g.PaintAll();
    w->Show();
    return w;
}

X11EditorWindow::~X11EditorWindow() {
    {
        X11ErrorTrap trap(display_);
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        // After DestroyNotify the window no longer exists, so it is not destroyed a second time;
        // the trap absorbs errors if the parent went first.
        if (window_ != 0 && !destroyed_) XDestroyWindow(display_, window_);
        canvas_.reset();
    }
    // The inner block ends the trap before the display it watches is closed.
    XCloseDisplay(display_);
}

void X11EditorWindow::Show() {
    // Nothing is drawn before Open has built the canvas or after the window is gone.
    if (destroyed_ || canvas_ == nullptr) return;
    X11ErrorTrap trap(display_);
    canvas_->Put(window_, gc_, graphics_.Surface());
    XFlush(display_);
}

void X11EditorWindow::Idle() {
    if (destroyed_) return;
    {
        X11ErrorTrap trap(display_);
        // The loop stops at the limit, when no event is waiting, or as soon as an event destroys
        // the window.
        for (int n = 0; n < kMaxEventsPerIdle && !destroyed_ && XPending(display_) > 0; ++n) {
            XEvent e;
            XNextEvent(display_, &e);
            Handle(e);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    // Example: with TickMilliseconds 40, a call 30 ms after the last tick does nothing, while one
    // at 45 ms ticks and restarts the clock from now.
    if (now - lastTick_ >= std::chrono::milliseconds(graphics_.TickMilliseconds())) {
        lastTick_ = now;
        if (graphics_.Tick()) Show();
    }
}

bool X11EditorWindow::Handle(XEvent& e) {
    // Events for other windows are ignored; the result only reports whether the window still
    // exists.
    if (e.xany.window != window_) return !destroyed_;
    switch (e.type) {
        case Expose:
            // Only the last Expose of a series repaints, and it puts the whole picture.
            if (e.xexpose.count == 0) Show();
            break;
        case DestroyNotify:
            destroyed_ = true;
            break;
        case ButtonPress: {
            const XButtonEvent& b = e.xbutton;
            const MouseModifiers m = ModifiersOf(b.state, b.button);
            if (b.button == Button4 || b.button == Button5) {
                graphics_.OnMouseWheel(b.x, b.y, m, b.button == Button4 ? 1 : -1);
            } else if (b.button == Button1 || b.button == Button3) {
                // Example: button 1 pressed at 1000 ms and again at 1300 ms, 3 px away, is a
                // double-click; a press at 1450 ms then counts as a single press.
                const bool dbl = b.button == lastPressButton_ && b.time - lastPressTime_ <= kDoubleClickMs &&
                                 std::abs(b.x - lastPressX_) <= kDoubleClickSlop &&
                                 std::abs(b.y - lastPressY_) <= kDoubleClickSlop;
                if (dbl) {
                    lastPressButton_ = 0;  // a third press starts afresh
                    graphics_.OnMouseDoubleClick(b.x, b.y, m);
                } else {
                    lastPressButton_ = b.button;
                    lastPressTime_ = b.time;
                    lastPressX_ = b.x;
                    lastPressY_ = b.y;
                    graphics_.OnMouseDown(b.x, b.y, m);
                }
            }
            // Every press, including the wheel and button 2, ends here; the picture goes to the
            // window only when Paint reports a change.
            if (graphics_.Paint()) Show();
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& b = e.xbutton;
            if (b.button == Button1 || b.button == Button3) {
                // Releases of the wheel and button 2 are ignored, as their presses never start a
                // drag.
                graphics_.OnMouseUp(b.x, b.y, ModifiersOf(b.state, 0));
                if (graphics_.Paint()) Show();
            }
            break;
        }
        // XCheckTypedWindowEvent overwrites e with each newer queued motion, so the code below
        // sees the latest position.
        case MotionNotify: {
            // Only the latest position of a burst matters (a bounded burst: see Idle).
            for (int n = 0; n < kMaxEventsPerIdle && XCheckTypedWindowEvent(display_, window_, MotionNotify, &e); ++n) {
            }
            const XMotionEvent& mv = e.xmotion;
            const MouseModifiers m = ModifiersOf(mv.state, 0);
            // Motion with button 1 or 3 held is a drag; otherwise it is a plain move.
            if (mv.state & (Button1Mask | Button3Mask))
                graphics_.OnMouseDrag(mv.x, mv.y, m);
            else
                graphics_.OnMouseMove(mv.x, mv.y, m);
            if (graphics_.Paint()) Show();
            break;
        }
        case LeaveNotify:
            // Crossings caused by pointer grabs are not treated as leaving; only normal-mode ones
            // reach the editor.
            if (e.xcrossing.mode == NotifyNormal) graphics_.OnMouseLeaveWindow();
            break;
        default:
            break;
    }
    return !destroyed_;
}

}  // namespace orlune
