#pragma once
// The editor in a real X11 window: a child of the window the host gives (or a top-level
// window when it gives none), on a display connection of its own. It shows the editor's
// picture, turns pointer and wheel events into the editor's input, runs the 40 ms tick
// from the host's idle calls, and provides the popup menus, the value prompt and link
// opening. X errors on its connection (a host that destroyed the parent first) are
// trapped, never fatal. Starts no thread; everything runs on the host's UI thread.

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

#include "framework/graphics/BrowserLinkOpener.h"
#include "framework/graphics/X11PopupMenu.h"
#include "framework/graphics/X11ValuePrompt.h"

namespace orlune {

class IGraphics;
class X11Canvas;

class X11EditorWindow {
public:
    // Null when no display can be opened or the parent window does not exist.
    static std::unique_ptr<X11EditorWindow> Open(IGraphics& g, unsigned long parent);
    ~X11EditorWindow();
    X11EditorWindow(const X11EditorWindow&) = delete;
    X11EditorWindow& operator=(const X11EditorWindow&) = delete;

    // Handles pending events, at most a fixed number per call (the rest waits for the
    // next), and, every 40 ms, the editor's tick.
    void Idle();
    // Puts the editor's picture on the window.
    void Show();

    Display* GetDisplay() const { return display_; }
    Window WindowId() const { return window_; }
    bool Destroyed() const { return destroyed_; }
    X11PopupMenu& Menus() { return *menus_; }
    X11ValuePrompt& Prompt() { return *prompt_; }
    LinkOpener& Links() { return links_; }

private:
    X11EditorWindow(IGraphics& g, Display* d);
    // Handles one event; false once the window is gone.
    bool Handle(XEvent& e);

    IGraphics& graphics_;
    Display* display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    bool destroyed_ = false;
    std::unique_ptr<X11Canvas> canvas_;
    std::unique_ptr<X11PopupMenu> menus_;
    std::unique_ptr<X11ValuePrompt> prompt_;
    BrowserLinkOpener links_;
    std::chrono::steady_clock::time_point lastTick_;
    Time lastPressTime_ = 0;
    unsigned lastPressButton_ = 0;
    int lastPressX_ = -100, lastPressY_ = -100;
};

}  // namespace orlune
