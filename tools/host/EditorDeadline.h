#pragma once
// Holds an editor session's time limit while the editor keeps the host's thread: a menu or
// value prompt runs its own event loop inside an idle call, and no step of the session
// runs until it returns. From the deadline on, whenever an idle call has lasted longer
// than a tenth of a second, a thread of its own sends the editor's window an Escape key on
// a display connection of its own, which closes the menu or prompt; the session then ends
// as usual. An Escape the editor gets outside a menu does nothing.
//
// The session brackets every idle call with EnterIdle and LeaveIdle and keeps the editor's
// window open in between; the window is only sent to inside that bracket. Without a
// display the watch does nothing.

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orlune::host {

class EditorDeadline {
public:
    using Clock = std::chrono::steady_clock;

    EditorDeadline(Clock::time_point deadline, bool quiet);
    ~EditorDeadline();
    EditorDeadline(const EditorDeadline&) = delete;
    EditorDeadline& operator=(const EditorDeadline&) = delete;

    void EnterIdle(Window editor);
    void LeaveIdle();

private:
    void Watch();
    void SendEscape();

    const Clock::time_point deadline_;
    const bool quiet_;
    Display* display_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    Window editor_ = 0;  // 0: not inside an idle call
    Clock::time_point idleSince_;
    std::thread thread_;
};

}  // namespace orlune::host
