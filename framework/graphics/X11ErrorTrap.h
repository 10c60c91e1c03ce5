#pragma once
// While alive, X protocol errors on the editor's own display connection are recorded
// instead of reaching the process-wide handler (Xlib's default handler would end the
// host). The previous handler is put back, after a round trip that collects pending
// errors, when the outermost trap ends. Use on the user-interface thread only.

#include <X11/Xlib.h>

namespace orlune {

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Errors seen since this trap began.
    int Errors() const;

private:
    Display* display_;
    int startCount_;
};

}  // namespace orlune
