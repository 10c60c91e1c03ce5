#pragma once
// Where a popup menu's items sit in its own window: one column of fixed-height rows, or
// several columns when the menu would be taller than the screen allows. Kept apart from
// the window system so it can be tested.

#include <vector>

#include "framework/graphics/ScreenRect.h"

namespace orlune {

class Font;
class MenuRecord;

struct MenuLayout {
    static constexpr int kItemHeight = 18;
    static constexpr int kTextSize = 12;

    int width = 0;
    int height = 0;
    int columns = 1;
    int rows = 0;
    std::vector<ScreenRect> items;  // one per menu item, in window pixels

    // Lays the menu out so that it is at most maxHeight pixels tall (at least one row).
    static MenuLayout For(const MenuRecord& menu, Font* font, int maxHeight);
    // Index of the item under (x, y), or -1.
    int ItemAt(int x, int y) const;
};

}  // namespace orlune
