#pragma once
// The preset strip: a previous arrow (the first 9 pixels), a menu zone and a next arrow
// (52 to 60 pixels in), drawn by the background picture. The menu files the presets into
// nine sub-menus by the reverb mode each sets. While the pointer has been over the strip's
// first 60 pixels the current preset's name shows 67 pixels in, until it leaves. Presets
// are selected through the plug-in. A preset whose mode is missing or outside 0..8 is
// filed nowhere; a preset count of 0 makes the strip inert.

#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/MenuRecord.h"

namespace orlune {

class IPresetPopupMenu : public IControl {
public:
    IPresetPopupMenu(EditorDelegate* plug, const ScreenRect& rect, const std::vector<int32_t>& presetModes);
    void MouseDown(int x, int y, const MouseModifiers& mod) override;
    void MouseHover(int x, int y, const MouseModifiers& mod) override;
    void MouseLeave() override;
    bool Paint(IGraphics& g) override;

    bool Hovering() const { return hovering_; }
    const MenuRecord& MainMenu() const { return mainMenu_; }
    const std::vector<int32_t>& SubmenuPresets(int mode) const { return subPresets_[static_cast<size_t>(mode)]; }

private:
    int CurrentFromPlug() const;
    void ReadNames();

    MenuRecord mainMenu_;
    MenuRecord subMenus_[9];
    std::vector<int32_t> subPresets_[9];
    std::vector<std::string> names_;
    int current_ = 0;
    int count_ = 0;
    bool hovering_ = false;
};

}  // namespace orlune
