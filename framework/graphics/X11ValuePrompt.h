#pragma once
// The value prompt as a one-line text field over the editor: it starts with the current
// text selected (typing replaces it), takes printable characters up to 32, Backspace,
// Return or Enter to commit, Escape or a press outside to cancel. Modal like the menus.

#include <X11/Xlib.h>

#include <functional>

#include "framework/graphics/EditorServices.h"

namespace orlune {

class X11ValuePrompt : public ValuePrompt {
public:
    X11ValuePrompt(Display* display, Window owner, std::function<bool(XEvent&)> ownerEvents);
    bool Prompt(const ScreenRect& where, const std::string& initial, const TextStyle& style,
                std::string& result) override;

    // Test hook: called once the field is on screen, with its window.
    std::function<void(Window)> onShown;

private:
    void Paint(Window w, const ScreenRect& where, const std::string& text, bool selected, const TextStyle& style);

    Display* display_;
    Window owner_;
    std::function<bool(XEvent&)> ownerEvents_;
};

}  // namespace orlune
