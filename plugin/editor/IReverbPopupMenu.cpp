/*
 * Shows the reverb mode's name and, on a press, offers a menu of the mode names. A chosen item
 * becomes the value item / 8. CurrentItem turns the value back into an item for painting.
 */
#include "plugin/editor/IReverbPopupMenu.h"

#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "plugin/editor/ReverbModeNames.h"

namespace orlune {

IReverbPopupMenu::IReverbPopupMenu(EditorDelegate* plug, const ScreenRect& rect, int paramIdx)
    : IControl(plug, rect, paramIdx) {
    for (const char* name : kReverbModeNames) menu_.AppendItem(MenuItemRecord(name, MenuItemRecord::NoFlags));
}

void IReverbPopupMenu::MouseDown(int, int, const MouseModifiers&) {
    if (graphics_ != nullptr && graphics_->ShowPopupMenu(menu_, rect_) == &menu_) {
        // Item 3 gives 0.375. A different value is set and sent.
        const double v = menu_.ChosenIndex() * 0.125;
        if (v != Value()) {
            SetValue(v);
            MarkDirty(true);
            RequestOneMoreRedraw();
        }
    }
    RequestOneMoreRedraw();
    MarkDirty(true);
}

int IReverbPopupMenu::CurrentItem() const {
    // A value of 0.375 rounds to 3. The modulo and the wrap keep the index inside the menu.
    const long i = std::lround(Value() * 8.0) % menu_.ItemCount();
    return static_cast<int>(i < 0 ? i + menu_.ItemCount() : i);
}

bool IReverbPopupMenu::Paint(IGraphics& g) {
    TextStyle s = style_;
    s.size = 12;
    s.color = {255, 255, 255, 255};
    s.align = TextStyle::Align::Near;
    s.font = nullptr;
    return g.DrawTextInRect(s, menu_.Item(CurrentItem())->Text(), rect_);
}

}  // namespace orlune
