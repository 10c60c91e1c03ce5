#include "tools/host/EditorSession.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/PngCodec.h"
#include "tools/host/EditorDeadline.h"
#include "tools/host/FileAccess.h"
#include "tools/host/WindowPicture.h"

namespace orlune::host {

namespace {

using Clock = std::chrono::steady_clock;

// The editor's window: the first child of the host window.
Window EditorChild(Display* d, Window host) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, host, &root, &parent, &children, &n) == 0) return 0;
    const Window w = n > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return w;
}

void Click(Display* d, Window w, int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.button = Button1;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.same_screen = True;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(d, w, False, 0, &e);
    }
    XSync(d, False);  // delivered to the editor's connection before its next idle call
}

// What the editor drew in `w`, read from the pixmap that keeps the host window offscreen.
bool Capture(Display* d, Window host, Window w, int width, int height, const std::string& path,
             std::string* error) {
    const DrawingSurface s = WindowPicture::Read(d, host, w, width, height);
    std::vector<uint8_t> png;
    if (s.Width() <= 0 || !PngCodec::Encode(s, png)) {
        *error = "cannot capture the editor to " + path + ": its window could not be read";
        return false;
    }
    return WriteWholeFile(path, png.data(), png.size(), error);
}

}  // namespace

int RunEditorSession(HostedPlugin& plugin, const EditorSessionOptions& o) {
    int width = 0, height = 0;
    if (!plugin.EditorRect(&width, &height)) {
        std::fprintf(stderr, "orlune-host: the plug-in has no editor\n");
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "orlune-host: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window host = XCreateSimpleWindow(d, RootWindow(d, screen), 40, 40, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, host, "Orlune (orlune-host)");
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, host, &deleteWindow, 1);
    XSelectInput(d, host, StructureNotifyMask);
    // A capture is of what the editor drew, so the host window is kept offscreen from the
    // start: on the screen another window may cover it.
    if (!o.capture.empty() && !WindowPicture::Keep(d, host)) {
        std::fprintf(stderr,
                     "orlune-host: cannot capture the editor to %s: the X server does not keep a window's "
                     "picture offscreen (that needs its Composite extension)\n",
                     o.capture.c_str());
        XDestroyWindow(d, host);
        XCloseDisplay(d);
        return 1;
    }
    XMapWindow(d, host);
    XSync(d, False);
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(host));
    if (plugin.Dispatch(vst2::effEditOpen, 0, 0, parent) == 0) {
        std::fprintf(stderr, "orlune-host: the editor did not open\n");
        XDestroyWindow(d, host);
        XCloseDisplay(d);
        return 1;
    }
    if (!o.quiet) std::printf("Editor open: %d x %d\n", width, height);
    const auto start = Clock::now();
    auto at = [&](double s) { return start + std::chrono::microseconds(static_cast<long>(s * 1e6)); };
    // A menu the editor shows waits in an idle call for its own events; past the time
    // limit the watch closes it.
    const double limit = o.seconds.value_or(0.0);
    std::optional<EditorDeadline> deadline;
    if (limit > 0.0) deadline.emplace(at(limit), o.quiet);
    Window editor = EditorChild(d, host);
    // The schedule: clicks from 0.15 s on, a tenth of a second apart, a close and reopen
    // after them, then the capture.
    size_t nextClick = 0;
    bool reopened = !o.reopen, captured = o.capture.empty();
    const double afterClicks = 0.15 + 0.1 * static_cast<double>(o.clicks.size());
    int seenAutomations = plugin.automationCount;
    bool running = true;
    int status = 0;
    while (running) {
        if (deadline) deadline->EnterIdle(editor);
        plugin.Dispatch(vst2::effEditIdle);
        if (deadline) deadline->LeaveIdle();
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) running = false;
        }
        while (seenAutomations < plugin.automationCount) {
            ++seenAutomations;
            std::printf("automate %d %g\n", plugin.lastAutomatedIndex, static_cast<double>(plugin.lastAutomatedValue));
        }
        const auto now = Clock::now();
        // At most one scripted step a pass, each after the idle call that lets the editor
        // handle the one before (however slowly the passes come); the time limit ends the
        // session only once the script is done.
        if (nextClick < o.clicks.size()) {
            if (now >= at(0.15 + 0.1 * static_cast<double>(nextClick))) {
                const auto [x, y] = o.clicks[nextClick++];
                if (Window w = EditorChild(d, host)) Click(d, w, x, y);
            }
        } else if (!reopened) {
            if (now >= at(afterClicks)) {
                reopened = true;
                plugin.Dispatch(vst2::effEditClose);
                if (plugin.Dispatch(vst2::effEditOpen, 0, 0, parent) == 0) {
                    std::fprintf(stderr, "orlune-host: the editor did not reopen\n");
                    status = 1;
                    running = false;
                } else {
                    editor = EditorChild(d, host);
                    if (!o.quiet) std::printf("Editor reopened\n");
                }
            }
        } else if (!captured) {
            if (now >= at(afterClicks + 0.15)) {
                captured = true;
                XSync(d, False);
                const Window w = EditorChild(d, host);
                std::string error = "cannot capture the editor to " + o.capture + ": it has no window";
                if (w == 0 || !Capture(d, host, w, width, height, o.capture, &error)) {
                    std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
                    status = 1;
                } else {
                    std::printf("Captured %s\n", o.capture.c_str());
                }
                // A picture taken is what a session without a time of its own was for.
                if (!o.seconds) running = false;
            }
        } else if (limit > 0.0 && now >= at(limit)) {
            running = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    deadline.reset();
    plugin.Dispatch(vst2::effEditClose);
    XDestroyWindow(d, host);
    XCloseDisplay(d);
    if (!o.quiet) std::printf("Editor closed\n");
    return status;
}

}  // namespace orlune::host
