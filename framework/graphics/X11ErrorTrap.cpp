/*
 * Counts X protocol errors while any trap lives: the outermost trap installs a counting handler
 * that nested traps share, and on ending it syncs so pending errors get counted, then restores the
 * earlier handler.
 */
#include "framework/graphics/X11ErrorTrap.h"

#include <atomic>

namespace orlune {

namespace {

std::atomic<int> errorCount{0};
int depth = 0;
XErrorHandler previous = nullptr;

int RecordError(Display*, XErrorEvent*) {
    errorCount.fetch_add(1);
    return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), startCount_(errorCount.load()) {
    if (depth++ == 0) previous = XSetErrorHandler(RecordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    if (display_ != nullptr) XSync(display_, False);
    if (--depth == 0) {
        XSetErrorHandler(previous);
        previous = nullptr;
    }
}

// Subtracts the shared count taken at construction, so a nested trap reports only errors since it
// began.
int X11ErrorTrap::Errors() const { return errorCount.load() - startCount_; }

}  // namespace orlune
