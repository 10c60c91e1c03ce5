#pragma once
// Waiting for the next X event of a modal menu or text field without hanging the host:
// waits at most a tenth of a second at a time so the caller can give up when its owner
// window is gone.

#include <X11/Xlib.h>

namespace orlune {

class X11ModalLoop {
public:
    // True with the next event; false when none arrived within the wait.
    static bool NextEvent(Display* display, XEvent& e, int waitMilliseconds = 100);
};

}  // namespace orlune
