/*
 * Returns a queued event at once; otherwise polls the connection for up to the wait, and rechecks
 * XPending so XNextEvent does not block.
 */
#include "framework/graphics/X11ModalLoop.h"

#include <poll.h>

namespace orlune {

bool X11ModalLoop::NextEvent(Display* display, XEvent& e, int waitMilliseconds) {
    if (XPending(display) == 0) {
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        if (poll(&p, 1, waitMilliseconds) <= 0) return false;
        if (XPending(display) == 0) return false;
    }
    XNextEvent(display, &e);
    return true;
}

}  // namespace orlune
