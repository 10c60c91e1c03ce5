#pragma once
// Popup menus as windows of their own on the screen (so they may extend past the editor):
// shown below the anchor, sub-menus beside their item, menus taller than the screen split
// into columns. Modal: Present returns when an item is chosen (a release over it, or
// Return) or the menu is dismissed (a press outside, Escape, or the owner window gone).
// Other events that arrive meanwhile go to the owner's handler.

#include <X11/Xlib.h>

#include <functional>
#include <vector>

#include "framework/graphics/EditorServices.h"
#include "framework/graphics/MenuLayout.h"

namespace orlune {

class X11PopupMenu : public PopupMenuPresenter {
public:
    X11PopupMenu(Display* display, Window owner, std::function<bool(XEvent&)> ownerEvents);
    MenuRecord* Present(MenuRecord& menu, const ScreenRect& anchor) override;

    // Test hook: called after each menu window appears, with the window and its level.
    std::function<void(Window, int level, const MenuLayout&)> onShown;

private:
    struct Level {
        MenuRecord* menu = nullptr;
        Window window = 0;
        MenuLayout layout;
        int x = 0, y = 0;
        int hot = -1;
    };

    bool OpenLevel(MenuRecord* menu, int x, int y, int alignRightTo);
    void CloseLevelsFrom(size_t level);
    void Paint(const Level& l);
    // The level and item under a root-window point; level -1 when outside every menu.
    std::pair<int, int> Locate(int rootX, int rootY) const;
    void Hover(int level, int item);

    Display* display_;
    Window owner_;
    std::function<bool(XEvent&)> ownerEvents_;
    std::vector<Level> levels_;
    int screenW_ = 0, screenH_ = 0;
};

}  // namespace orlune
