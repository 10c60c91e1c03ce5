/*
 * The preset strip. The constructor builds one main menu item per reverb mode, each opening a
 * sub-menu. It files the presets into those sub-menus by mode and remembers the preset indices so
 * a sub-menu choice maps back to a preset. ReadNames refreshes the names and rebuilds the
 * sub-menus just before the name shows or the menu opens. A press steps to the previous or next
 * preset or opens the menu, and any choice goes to the plug-in.
 */
#include "plugin/editor/IPresetPopupMenu.h"

#include "framework/graphics/EditorDelegate.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/editor/ReverbModeNames.h"

namespace orlune {

IPresetPopupMenu::IPresetPopupMenu(EditorDelegate* plug, const ScreenRect& rect,
                                   const std::vector<int32_t>& presetModes)
    : IControl(plug, rect) {
    // Main item m opens subMenus_[m], so a returned sub-menu's index is the mode.
    for (size_t m = 0; m < kReverbModeNames.size(); ++m)
        mainMenu_.AppendItem(MenuItemRecord(kReverbModeNames[m], &subMenus_[m]));
    count_ = plug != nullptr ? plug->PresetCount() : 0;
    for (int p = 0; p < count_ && static_cast<size_t>(p) < presetModes.size(); ++p) {
        const int32_t m = presetModes[static_cast<size_t>(p)];
        // Presets past the end of presetModes, or with a mode outside 0..8, stay out of every
        // sub-menu.
        if (m >= 0 && m < 9) subPresets_[m].push_back(p);
    }
    ReadNames();
    current_ = CurrentFromPlug();
}

// The host may rename programs (a session restore does), so the names are read again
// whenever they are about to be shown, on this thread and never while painting.
void IPresetPopupMenu::ReadNames() {
    names_.resize(static_cast<size_t>(count_));
    for (int p = 0; p < count_; ++p) names_[static_cast<size_t>(p)] = plug_->PresetName(p);
    for (size_t m = 0; m < 9; ++m) {
        subMenus_[m].Clear();
        for (int32_t p : subPresets_[m])
            subMenus_[m].AppendItem(MenuItemRecord(names_[static_cast<size_t>(p)], MenuItemRecord::NoFlags));
    }
}

int IPresetPopupMenu::CurrentFromPlug() const {
    if (count_ <= 0 || plug_ == nullptr) return 0;
    // Wraps the plug-in's current preset into 0..count-1, e.g. -1 of 10 becomes 9.
    const int c = plug_->CurrentPreset() % count_;
    return c < 0 ? c + count_ : c;
}

// Every pointer move over the strip arrives here: repaint only when the name appears.
void IPresetPopupMenu::MouseHover(int x, int, const MouseModifiers&) {
    // Only the first entry into the first 60 px rereads names. Moving further right keeps the name
    // showing until MouseLeave.
    if (x - rect_.L <= 60 && !hovering_) {
        ReadNames();
        hovering_ = true;
        MarkDirty(false);
        RequestOneMoreRedraw();
    }
}

void IPresetPopupMenu::MouseLeave() {
    if (!hovering_) return;
    hovering_ = false;
    MarkDirty(false);
    RequestOneMoreRedraw();
}

void IPresetPopupMenu::MouseDown(int x, int, const MouseModifiers&) {
    const int dx = x - rect_.L;
    if (dx > 60 || count_ <= 0) return;
    const int n = count_;
    const int c = CurrentFromPlug();
    current_ = c;
    int chosen = -1;
    if (dx <= 8) {
        // Previous and next wrap: with 10 presets, previous from 0 is 9 and next from 9 is 0.
        chosen = (c + n - 1) % n;
    } else if (dx >= 52) {
        chosen = (c + 1) % n;
    } else if (graphics_ != nullptr) {
        ReadNames();
        MenuRecord* m = graphics_->ShowPopupMenu(mainMenu_, rect_);
        for (size_t k = 0; k < 9 && m != nullptr; ++k) {
            if (m != &subMenus_[k]) continue;
            const int i = m->ChosenIndex();
            // The chosen item's position in the sub-menu indexes subPresets_ for that mode.
            if (i >= 0 && static_cast<size_t>(i) < subPresets_[k].size()) chosen = subPresets_[k][static_cast<size_t>(i)];
        }
    }
    if (chosen >= 0) {
        current_ = chosen;
        plug_->SelectPreset(chosen);
    }
    RequestOneMoreRedraw();
    MarkDirty(true);
}

bool IPresetPopupMenu::Paint(IGraphics& g) {
    if (!hovering_ || count_ <= 0) return true;
    current_ = CurrentFromPlug();
    TextStyle s = style_;
    s.size = 12;
    s.align = TextStyle::Align::Near;
    s.color = {255, 211, 211, 211};
    s.font = nullptr;
    ScreenRect r = rect_;
    r.L += 67;
    // current_ is recomputed from the plug-in on every paint, so a preset changed elsewhere shows.
    // The name comes from the last ReadNames.
    return g.DrawTextInRect(s, names_[static_cast<size_t>(current_)], r);
}

}  // namespace orlune
