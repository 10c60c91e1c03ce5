/*
 * Computes the column count, row count and item rectangles of a popup menu from its item count,
 * text widths and height limit; ItemAt then hit-tests those rectangles in order.
 */
#include "framework/graphics/MenuLayout.h"

#include <algorithm>

#include "framework/graphics/Font.h"
#include "framework/graphics/MenuRecord.h"

namespace orlune {

MenuLayout MenuLayout::For(const MenuRecord& menu, Font* font, int maxHeight) {
    MenuLayout l;
    const int n = menu.ItemCount();
    const int border = 2;
    // Example: maxHeight 200 gives (200 - 4) / 18 = 10 rows at most, so 25 items take 3 columns of
    // 9 rows.
    const int maxRows = std::max(1, (maxHeight - 2 * border) / kItemHeight);
    l.columns = std::max(1, (n + maxRows - 1) / maxRows);
    l.rows = n == 0 ? 0 : (n + l.columns - 1) / l.columns;
    int textWidth = 60;
    for (int i = 0; i < n; ++i)
        if (font != nullptr) textWidth = std::max(textWidth, font->MeasureWidth(menu.Item(i)->Text()));
    // Room for a check mark on the left and a sub-menu arrow on the right.
    const int colWidth = textWidth + 22 + 24;
    l.width = l.columns * colWidth + 2 * border;
    l.height = l.rows * kItemHeight + 2 * border;
    for (int i = 0; i < n; ++i) {
        // Items fill each column top to bottom before moving right; with 9 rows, item 10 sits in
        // column 1, row 1.
        const int c = i / std::max(l.rows, 1), r = i % std::max(l.rows, 1);
        const int x = border + c * colWidth, y = border + r * kItemHeight;
        l.items.push_back({x, y, x + colWidth, y + kItemHeight});
    }
    return l;
}

int MenuLayout::ItemAt(int x, int y) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Contains(x, y)) return static_cast<int>(i);
    return -1;
}

}  // namespace orlune
