#include <gtest/gtest.h>

#include <atomic>

#include "framework/graphics/EditorServiceDoubles.h"
#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/editor/IMixLockButton.h"
#include "plugin/editor/IPresetPopupMenu.h"
#include "plugin/editor/IReverbPopupMenu.h"
#include "resources/EditorImages.h"

using namespace orlune;

namespace {

MouseModifiers Left() {
    MouseModifiers m;
    m.L = true;
    return m;
}

// Any ink other than black inside the rectangle.
bool Ink(const DrawingSurface& s, ScreenRect r) {
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
            if (s.Pixel(x, y) != 0xFF000000u) return true;
    return false;
}

struct Editor {
    FakeEditorDelegate plug{65};
    IGraphics g{&plug, 600, 325, 25, EditorImages()};
    ScriptedMenu menu;
    Editor() {
        g.SetServices(&menu, nullptr, nullptr);
        g.EnableHoverNotifications(true);
        plug.params[64] = {0, 8, 0, 0, {}};
    }
};

// 175 presets whose modes follow the factory table's first entries, then mode 8.
std::vector<int32_t> Modes(int n) {
    std::vector<int32_t> m;
    for (int i = 0; i < n; ++i) m.push_back(i < 11 ? (i < 3 ? 0 : i - 2) : i % 9);
    return m;
}

}  // namespace

TEST(MixLock, PressesAlternateAndSetTheFlag) {
    Editor e;
    std::atomic<bool> lock{false};
    auto* b = new IMixLockButton(&e.plug, 256, 260, &lock, TextStyle(10, {255, 198, 247, 249}, TextStyle::Weight::Bold, TextStyle::Align::Center));
    e.g.AddControl(b);
    EXPECT_EQ(b->Rect(), (ScreenRect{256, 260, 266, 270}));
    const bool expected[] = {true, false, true};
    MouseModifiers right;
    right.R = true;
    const MouseModifiers mods[] = {Left(), Left(), right};
    for (int i = 0; i < 3; ++i) {
        e.g.OnMouseDown(260, 264, mods[i]);
        EXPECT_EQ(lock.load(), expected[i]);
        EXPECT_EQ(b->Value(), expected[i] ? 1.0 : 0.0);
    }
    EXPECT_TRUE(e.plug.fromEditor.empty());  // no parameter
}

TEST(ReverbMenu, ChoosingAModeSetsItAndShowsItsName) {
    Editor e;
    auto* m = new IReverbPopupMenu(&e.plug, {406, 45, 450, 65}, 64);
    e.g.AddControl(m);
    e.menu.path = {5};  // "Osmose"
    e.g.OnMouseDown(410, 50, Left());
    EXPECT_DOUBLE_EQ(m->Value(), 0.625);
    ASSERT_EQ(e.plug.fromEditor.size(), 2u);  // the choice, then the value once more
    EXPECT_EQ(e.plug.fromEditor[0], (std::pair<int, double>{64, 0.625}));
    EXPECT_EQ(e.plug.fromEditor[1], (std::pair<int, double>{64, 0.625}));
    EXPECT_EQ(e.menu.lastTexts, (std::vector<std::string>{"Velvet", "Lime", "Twister", "Indigo", "Solarium",
                                                          "Osmose", "Hedera", "Zyphire", "Neptune"}));
    EXPECT_EQ(m->Menu().Item(m->CurrentItem())->Text(), "Osmose");
    // Dismissed: the unchanged value still reaches the plug-in once; a choice outside the list
    // counts as dismissed.
    for (std::vector<int> path : {std::vector<int>{}, std::vector<int>{12}}) {
        e.plug.fromEditor.clear();
        e.menu.path = path;
        e.g.OnMouseDown(410, 50, Left());
        ASSERT_EQ(e.plug.fromEditor.size(), 1u);
        EXPECT_EQ(e.plug.fromEditor[0], (std::pair<int, double>{64, 0.625}));
    }
    e.g.Surface().Fill(0xFF000000u);
    m->Paint(e.g);
    EXPECT_TRUE(Ink(e.g.Surface(), {406, 45, 460, 62}));
}

TEST(PresetMenu, ArrowsWrapAndTheMenuGroupsPresetsByMode) {
    Editor e;
    for (int i = 0; i < 175; ++i) e.plug.presets.push_back("P" + std::to_string(i));
    auto* p = new IPresetPopupMenu(&e.plug, {277, 31, 473, 43}, Modes(175));
    e.g.AddControl(p);
    const struct {
        int current, dx, expect;  // expect -1: nothing selected
    } cases[] = {{0, 0, 174}, {0, 8, 174}, {174, 52, 0}, {174, 60, 0}, {10, 61, -1}, {10, 150, -1}};
    for (const auto& c : cases) {
        e.plug.current = c.current;
        e.plug.selected.clear();
        e.g.OnMouseDown(277 + c.dx, 35, Left());
        if (c.expect < 0) {
            EXPECT_TRUE(e.plug.selected.empty()) << c.dx;
        } else {
            ASSERT_EQ(e.plug.selected.size(), 1u) << c.dx;
            EXPECT_EQ(e.plug.selected[0], c.expect) << c.dx;
        }
    }
    // The menu: nine mode names; item k of a mode's sub-menu is that mode's k-th preset.
    e.plug.selected.clear();
    e.menu.path = {8, 2};
    e.g.OnMouseDown(277 + 30, 35, Left());
    EXPECT_EQ(e.menu.lastTexts.size(), 9u);
    ASSERT_EQ(e.plug.selected.size(), 1u);
    EXPECT_EQ(e.plug.selected[0], p->SubmenuPresets(8)[2]);
    size_t filed = 0;
    for (int m = 0; m < 9; ++m) {
        filed += p->SubmenuPresets(m).size();
        for (int32_t idx : p->SubmenuPresets(m)) EXPECT_EQ(Modes(175)[static_cast<size_t>(idx)], m);
    }
    EXPECT_EQ(filed, 175u);
    e.plug.selected.clear();
    e.menu.path = {};  // dismissed
    e.g.OnMouseDown(277 + 30, 35, Left());
    EXPECT_TRUE(e.plug.selected.empty());
    // A program the host renamed shows its new name the next time the menu opens.
    const int renamed = p->SubmenuPresets(8)[2];
    e.plug.presets[static_cast<size_t>(renamed)] = "Renamed";
    e.g.OnMouseDown(277 + 30, 35, Left());
    EXPECT_EQ(p->MainMenu().Item(8)->Submenu()->Item(2)->Text(), "Renamed");
}

TEST(PresetMenu, NameShowsWhileHoveringAndShortModeListsAreSafe) {
    Editor e;
    for (int i = 0; i < 5; ++i) e.plug.presets.push_back("Hall " + std::to_string(i));
    // Fewer modes than presets, and one mode outside 0..8: those presets are filed nowhere.
    auto* p = new IPresetPopupMenu(&e.plug, {277, 31, 473, 43}, {0, 42, 1});
    e.g.AddControl(p);
    size_t filed = 0;
    for (int m = 0; m < 9; ++m) filed += p->SubmenuPresets(m).size();
    EXPECT_EQ(filed, 2u);
    e.g.Surface().Fill(0xFF000000u);
    p->Paint(e.g);
    EXPECT_FALSE(Ink(e.g.Surface(), {344, 31, 473, 48}));
    e.g.OnMouseMove(277 + 100, 35, {});  // further right than 60: not yet
    EXPECT_FALSE(p->Hovering());
    e.g.OnMouseMove(277 + 30, 35, {});
    e.g.OnMouseMove(277 + 150, 35, {});  // stays while moving right inside the strip
    EXPECT_TRUE(p->Hovering());
    e.plug.current = 3;
    e.g.Surface().Fill(0xFF000000u);
    p->Paint(e.g);
    EXPECT_TRUE(Ink(e.g.Surface(), {344, 31, 473, 48}));
    EXPECT_FALSE(Ink(e.g.Surface(), {277, 31, 343, 48}));
    e.g.OnMouseMove(10, 300, {});  // left the strip
    EXPECT_FALSE(p->Hovering());
    // No presets at all: the strip is inert.
    Editor none;
    auto* q = new IPresetPopupMenu(&none.plug, {277, 31, 473, 43}, {});
    none.g.AddControl(q);
    none.g.OnMouseDown(280, 35, Left());
    EXPECT_TRUE(none.plug.selected.empty());
}
