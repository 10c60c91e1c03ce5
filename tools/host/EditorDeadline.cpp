#include "tools/host/EditorDeadline.h"

#include <X11/keysym.h>

#include <cstdio>

namespace orlune::host {

namespace {

// An idle call that lasts longer than this is waiting in a menu's or prompt's own loop.
constexpr std::chrono::milliseconds kHeld(100);

}  // namespace

EditorDeadline::EditorDeadline(Clock::time_point deadline, bool quiet) : deadline_(deadline), quiet_(quiet) {
    display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr) thread_ = std::thread([this] { Watch(); });
}

EditorDeadline::~EditorDeadline() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
}

void EditorDeadline::EnterIdle(Window editor) {
    std::lock_guard<std::mutex> lock(mutex_);
    editor_ = editor;
    idleSince_ = Clock::now();
}

void EditorDeadline::LeaveIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    editor_ = 0;
}

// Sleeps until the deadline, then looks every half of kHeld for an idle call held longer
// than kHeld. Holding the lock while sending keeps the session from leaving the idle call,
// and so from closing the window, before the event is through.
void EditorDeadline::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_until(lock, deadline_, [this] { return stop_; })) return;
    bool told = false;
    while (!wake_.wait_for(lock, kHeld / 2, [this] { return stop_; })) {
        const auto now = Clock::now();
        if (editor_ == 0 || now - idleSince_ < kHeld) continue;
        SendEscape();
        idleSince_ = now;  // again after another kHeld if the editor still holds on
        if (!quiet_ && !told) {
            told = true;
            std::printf("Time is up with the editor holding the session (a menu open): Escape sent\n");
            std::fflush(stdout);
        }
    }
}

void EditorDeadline::SendEscape() {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = display_;
    e.xkey.window = editor_;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.keycode = XKeysymToKeycode(display_, XK_Escape);
    e.xkey.same_screen = True;
    // No event mask: the event goes to the client that made the window, the editor.
    XSendEvent(display_, editor_, False, 0, &e);
    XSync(display_, False);
}

}  // namespace orlune::host
