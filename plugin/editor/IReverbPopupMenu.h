#pragma once
// Bound to "Reverb Mode": shows the current mode's name and, on a press, a menu of the
// nine mode names. Its value is mode / 8. Choosing an item sets the mode through the
// plug-in; afterwards, chosen or not, the current value is handed to the plug-in once more.

#include "framework/graphics/IControl.h"
#include "framework/graphics/MenuRecord.h"

namespace orlune {

class IReverbPopupMenu : public IControl {
public:
    IReverbPopupMenu(EditorDelegate* plug, const ScreenRect& rect, int paramIdx);
    void MouseDown(int x, int y, const MouseModifiers& mod) override;
    bool Paint(IGraphics& g) override;
    // The item the current value shows.
    int CurrentItem() const;
    const MenuRecord& Menu() const { return menu_; }

private:
    MenuRecord menu_;
};

}  // namespace orlune
