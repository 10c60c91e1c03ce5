/*
 * Builds an Orlune plug-in with no host, takes its editor's graphics and checks the 101 controls'
 * kinds, parameters and rectangles against a hand-written table. It then drives the mode and
 * active-source parameters, mouse events and painting to check which controls are hidden, dragging
 * on the map, rendering, where value texts land, the preset menu and the mix lock.
 * ExpectedControls lists the controls in the order the graphics holds them, IsKind matches each
 * row's Kind with dynamic_casts, and Plug owns the plug-in together with a reference to its
 * graphics. PaintedBy paints twice, once with one control hidden, and returns the box of pixels
 * that differ.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/EditorServiceDoubles.h"
#include "framework/graphics/IBitmapControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/ITextControl.h"
#include "framework/graphics/IURLControl.h"
#include "framework/graphics/SnapshotDir.h"
#include "plugin/Orlune.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"
#include "plugin/editor/IFarNearControl.h"
#include "plugin/editor/IMixLockButton.h"
#include "plugin/editor/IPresetPopupMenu.h"
#include "plugin/editor/IReverbPopupMenu.h"
#include "plugin/editor/OrluneEditor.h"

using namespace orlune;

namespace {

// Control categories that IsKind tells apart by casting to the editor's control classes.
enum class Kind { Background, Knob, Switch, Map, Menu, Link, Text, Lock, Presets };

// One expected control; param is -1 for controls that carry no parameter, such as backgrounds,
// links, the version text, the lock and the preset strip.
struct Row {
    Kind kind;
    int param;
    ScreenRect rect;
};

// Square bounding box of a circle centred at (cx, cy) with radius r, e.g. Knob(46, 271, 26) is
// {20, 245, 72, 297}.
ScreenRect Knob(int cx, int cy, int r) { return {cx - r, cy - r, cx + r, cy + r}; }
// Box w wide (20 by default) and 17 tall from its top-left corner, e.g. Switch(300, 287) is {300,
// 287, 320, 304}.
ScreenRect Switch(int x, int y, int w = 20) { return {x, y, x + w, y + 17}; }

// The editor's controls in list order: kind, parameter and rectangle.
std::vector<Row> ExpectedControls() {
    std::vector<Row> rows;
    // Indices 0-8 are the nine full-editor backgrounds; ReverbModeShows... expects background k to
    // be the only one visible in mode k.
    for (int m = 0; m < 9; ++m) rows.push_back({Kind::Background, -1, {0, 0, 600, 325}});
    // Indices 9-28: sixteen knobs, three switches and the seed knob (param 19), in creation order.
    const Row fixed[] = {
        {Kind::Knob, 0, Knob(46, 271, 26)},   {Kind::Knob, 1, Knob(99, 271, 26)},   {Kind::Knob, 2, Knob(152, 271, 26)},
        {Kind::Knob, 3, Knob(202, 291, 20)},  {Kind::Knob, 62, Knob(241, 291, 20)}, {Kind::Knob, 4, Knob(394, 285, 26)},
        {Kind::Knob, 5, Knob(448, 285, 26)},  {Kind::Knob, 6, Knob(501, 285, 26)},  {Kind::Knob, 7, Knob(560, 233, 26)},
        {Kind::Knob, 8, Knob(560, 285, 26)},  {Kind::Knob, 9, Knob(454, 110, 26)},  {Kind::Knob, 10, Knob(507, 110, 26)},
        {Kind::Knob, 11, Knob(561, 110, 26)}, {Kind::Knob, 12, Knob(454, 165, 26)}, {Kind::Knob, 13, Knob(507, 165, 26)},
        {Kind::Knob, 14, Knob(561, 165, 26)}, {Kind::Switch, 15, Switch(300, 287)}, {Kind::Switch, 59, Switch(24, 100)},
        {Kind::Switch, 60, Switch(442, 223, 22)}, {Kind::Knob, 19, Knob(576, 53, 10)},
    };
    rows.insert(rows.end(), std::begin(fixed), std::end(fixed));
    // The three slots that mode knobs share, at the same centres as params 5, 6 and 14 among the
    // fixed knobs.
    const int places[3][2] = {{448, 285}, {501, 285}, {561, 165}};
    // Rows hold the knobs of modes 1-8, listed in slot order: the first goes at (448, 285), the
    // second at (501, 285), the third at (561, 165).
    const int modeParams[8][3] = {{66, 67, 65}, {68, 69, 70}, {71, 72, 73}, {74, 75, 76},
                                  {77, 78, 79}, {80, 81, 82}, {83, 84, 85}, {86, 87, 88}};
    // Creation order 65, 66, 67 for mode 1 (parameter order), then 68.. in order.
    rows.push_back({Kind::Knob, 65, Knob(561, 165, 26)});
    rows.push_back({Kind::Knob, 66, Knob(448, 285, 26)});
    rows.push_back({Kind::Knob, 67, Knob(501, 285, 26)});
    // Modes 2-8 add 21 knobs; together with the three above, the mode knobs fill indices 29-52.
    for (int m = 1; m < 8; ++m)
        for (int s = 0; s < 3; ++s) rows.push_back({Kind::Knob, modeParams[m][s], Knob(places[s][0], places[s][1], 26)});
    // Nine sources of four controls each fill indices 53-88. Every source uses the same four
    // rectangles, so the sets are stacked on top of each other.
    for (int n = 0; n < 9; ++n) {
        rows.push_back({Kind::Knob, 21 + 4 * n, Knob(46, 166, 26)});
        rows.push_back({Kind::Knob, 22 + 4 * n, Knob(99, 166, 26)});
        rows.push_back({Kind::Knob, 23 + 4 * n, Knob(152, 166, 26)});
        rows.push_back({Kind::Switch, 24 + 4 * n, Switch(168, 100)});
    }
    // Indices 89-100. The total is 9 + 20 + 24 + 36 + 12 = 101.
    const Row rest[] = {
        {Kind::Map, 20, {198, 35, 418, 271}},  {Kind::Switch, 18, Switch(183, 206)},  {Kind::Switch, 17, Switch(407, 94)},
        {Kind::Switch, 16, Switch(183, 238)},  {Kind::Knob, 61, Knob(178, 233, 10)},  {Kind::Knob, 63, Knob(182, 128, 10)},
        {Kind::Menu, 64, {406, 45, 450, 65}},  {Kind::Link, -1, {281, 11, 329, 25}},  {Kind::Link, -1, {532, 11, 577, 25}},
        {Kind::Text, -1, {565, 2, 585, 12}},   {Kind::Lock, -1, {256, 260, 266, 270}}, {Kind::Presets, -1, {277, 31, 473, 43}},
    };
    rows.insert(rows.end(), std::begin(rest), std::end(rest));
    return rows;
}

bool IsKind(IControl* c, Kind k) {
    switch (k) {
        // Switches are excluded so that a switch row can never also pass as a background.
        case Kind::Background: return dynamic_cast<IBitmapControl*>(c) && !dynamic_cast<ISwitchControl*>(c);
        case Kind::Knob: return dynamic_cast<ICircleKnobMultiControlText*>(c) != nullptr;
        case Kind::Switch: return dynamic_cast<ISwitchControl*>(c) != nullptr;
        case Kind::Map: return dynamic_cast<IFarNearControl*>(c) != nullptr;
        case Kind::Menu: return dynamic_cast<IReverbPopupMenu*>(c) != nullptr;
        case Kind::Link: return dynamic_cast<IURLControl*>(c) != nullptr;
        case Kind::Text: return dynamic_cast<ITextControl*>(c) != nullptr;
        case Kind::Lock: return dynamic_cast<IMixLockButton*>(c) != nullptr;
        case Kind::Presets: return dynamic_cast<IPresetPopupMenu*>(c) != nullptr;
    }
    // Reached only if k holds a value outside the enumerators.
    return false;
}

// Members initialise in declaration order, so plug must stay above g, which is taken from the
// plug-in's editor.
struct Plug {
    std::unique_ptr<Orlune> plug = std::make_unique<Orlune>(nullptr);
    IGraphics& g = plug->Editor()->Graphics();
    // Parameter 64 is the reverb menu. It takes a normalised m/8, so modes 0..8 map to 0, 0.125,
    // ... 1.
    void SetMode(int m) { plug->SetParameterFromHost(64, m / 8.0); }
};

}  // namespace

TEST(EditorLayout, HasTheHundredAndOneControlsInOrder) {
    Plug p;
    EXPECT_EQ(p.plug->GetEditor(), &p.g);
    EXPECT_EQ(p.g.Width(), 600);
    EXPECT_EQ(p.g.Height(), 325);
    EXPECT_TRUE(p.g.HoverNotificationsEnabled());
    EXPECT_EQ(p.g.TickMilliseconds(), 40);
    const std::vector<Row> rows = ExpectedControls();
    // ASSERT, not EXPECT, so the loop never indexes past a shorter control list or table.
    ASSERT_EQ(p.g.ControlCount(), 101);
    ASSERT_EQ(rows.size(), 101u);
    for (int i = 0; i < 101; ++i) {
        IControl* c = p.g.ControlAt(i);
        const Row& r = rows[static_cast<size_t>(i)];
        EXPECT_TRUE(IsKind(c, r.kind)) << "control " << i;
        EXPECT_EQ(c->ParamIdx(), r.param) << "control " << i;
        EXPECT_EQ(c->Rect(), r.rect) << "control " << i;
    }
    // The knobs' flags and styles where they matter.
    auto* yaw = dynamic_cast<ICircleKnobMultiControlText*>(p.g.ControlAt(9));
    EXPECT_EQ(yaw->Style().color, (ColorARGB{255, 70, 86, 44}));
    EXPECT_EQ(yaw->TextRect(), (ScreenRect{20, 263, 72, 286}));
    // Index 29 is mode 1's param-65 knob at slot (561, 165); its frame is a 24 px square centred
    // there.
    auto* lattice = dynamic_cast<ICircleKnobMultiControlText*>(p.g.ControlAt(29));
    EXPECT_TRUE(lattice->HasFrames());
    EXPECT_EQ(lattice->FrameRect(), (ScreenRect{549, 153, 573, 177}));
    auto* version = dynamic_cast<ITextControl*>(p.g.ControlAt(98));
    EXPECT_EQ(version->Text(), "v. 1.3.1");
    EXPECT_EQ(version->Style().color, (ColorARGB{255, 127, 127, 127}));
}

TEST(EditorLayout, ReverbModeShowsItsBackgroundAndThreeKnobs) {
    Plug p;
    // Row 0 is mode 0, whose knobs are the fixed ones for params 5, 6 and 14; rows 1-8 match
    // ExpectedControls.
    const int modeParams[9][3] = {{5, 6, 14},  {66, 67, 65}, {68, 69, 70}, {71, 72, 73}, {74, 75, 76},
                                  {77, 78, 79}, {80, 81, 82}, {83, 84, 85}, {86, 87, 88}};
    // Modes are visited out of order and mode 0 comes twice, so switching back must re-hide and
    // re-show the same controls.
    for (int m : {0, 5, 1, 8, 0}) {
        p.SetMode(m);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(p.g.ControlAt(k)->IsHidden(), k != m) << "mode " << m;
        for (int i = 9; i < 101; ++i) {
            IControl* c = p.g.ControlAt(i);
            bool modeKnob = false, mine = false;
            // A control counts as a mode knob when it is a knob whose param appears in any row; it
            // is "mine" when that row is mode m.
            for (int mm = 0; mm < 9; ++mm)
                for (int param : modeParams[mm])
                    if (c->ParamIdx() == param && dynamic_cast<ICircleKnobMultiControlText*>(c)) {
                        modeKnob = true;
                        mine = mine || mm == m;
                    }
            // Controls that are not mode knobs are left unchecked here.
            if (modeKnob) {
                EXPECT_EQ(c->IsHidden(), !mine) << "mode " << m << " control " << i;
            }
        }
    }
}

TEST(EditorLayout, ActiveSourceShowsItsFourControls) {
    Plug p;
    // Before the host opens the instance all nine sets are visible.
    for (int i = 53; i < 89; ++i) EXPECT_FALSE(p.g.ControlAt(i)->IsHidden());
    // With all sets stacked, hit testing returns the last-added control at the point: index 85 =
    // 53 + 4 * 8, source 9's first knob.
    EXPECT_EQ(p.g.HitControl(46, 166), 85);  // source 9's azimuth knob is on top
    p.plug->SetParameterFromHost(20, 4.0 / 8.0);  // "Active Source" 4: source 5
    // (i - 53) / 4 is the source set of control i, so only indices 69-72 stay visible.
    for (int i = 53; i < 89; ++i) EXPECT_EQ(p.g.ControlAt(i)->IsHidden(), (i - 53) / 4 != 4) << i;
    EXPECT_EQ(p.g.HitControl(46, 166), 69);
}

TEST(EditorLayout, DraggingOnTheMapMovesTheSourceThroughThePlugin) {
    Plug p;
    p.plug->NotifyAllParameters();  // as a host opening the instance
    IFarNearControl* map = p.plug->Editor()->SourceMap();
    p.g.PaintAll();
    MouseModifiers left;
    left.L = true;
    // Presses on source 0's current screen position on the map.
    p.g.OnMouseDown(static_cast<int>(map->ScreenX(0)), static_cast<int>(map->ScreenY(0)), left);
    // (308, 153) is the centre of the map rectangle {198, 35, 418, 271}. The drag ends 60 px to
    // the right of it, which the test expects to give an azimuth of 90.
    p.g.OnMouseDrag(308 + 60, 153, left);
    p.g.OnMouseUp(308 + 60, 153, left);
    EXPECT_NEAR(p.plug->ParameterAt(21)->Value(), 90.0, 1e-4);              // azimuth of source 1
    EXPECT_NEAR(p.plug->ParameterAt(23)->Value(), 3.0 * 42.0 / 82.0, 1e-6);  // its distance
    // The plug-in wrote the new place back into the map.
    p.g.PaintAll();
    // Checks the round trip: the plug-in's new parameter values must move the drawn point to where
    // the drag ended.
    EXPECT_NEAR(map->ScreenX(0), 308 + 60, 0.5);
    EXPECT_NEAR(map->ScreenY(0), 153, 0.5);
}

TEST(EditorLayout, RendersEveryReverbMode) {
    Plug p;
    p.plug->Editor()->ShowActiveSource(0);
    for (int m = 0; m < 9; ++m) {
        p.SetMode(m);
        p.g.PaintAll();
        // The background of the mode is what shows at a corner with no control.
        EXPECT_EQ(p.g.Surface().Pixel(595, 320), p.plug->Editor()->Background(m)->Bitmap().bitmap->Pixel(595, 320));
        SaveSnapshot("editor-mode-" + std::to_string(m) + ".png", p.g.Surface());
    }
    // Hovering the preset strip shows the current preset's name; a hovered knob grows.
    p.plug->SelectPreset(36);
    // (307, 35) lies inside the preset strip {277, 31, 473, 43}.
    p.g.OnMouseMove(277 + 30, 35, {});
    p.g.PaintAll();
    bool name = false;
    for (int y = 31; y < 46; ++y)
        for (int x = 350; x < 400; ++x) name = name || p.g.Surface().Pixel(x, y) == 0xFFD3D3D3u;
    EXPECT_TRUE(name);
    // (394, 285) is the centre of the param-4 knob.
    p.g.OnMouseMove(394, 285, {});
    p.g.PaintAll();
    SaveSnapshot("editor-hover.png", p.g.Surface());
}

namespace {

// Formats a rectangle as "(L, T, R, B)" for failure messages.
std::string Text(const ScreenRect& r) {
    return "(" + std::to_string(r.L) + ", " + std::to_string(r.T) + ", " + std::to_string(r.R) + ", " +
           std::to_string(r.B) + ")";
}

// The box of the pixels that painting the control adds to the editor (its value text).
ScreenRect PaintedBy(IGraphics& g, IControl* c) {
    g.PaintAll();
    // Declared by value, so it keeps the with-control picture after the next paint.
    const DrawingSurface with = g.Surface();
    c->SetHidden(true);
    g.PaintAll();
    // Restores visibility so later paints and tests see the control again.
    c->SetHidden(false);
    ScreenRect ink{};
    for (int y = 0; y < with.Height(); ++y)
        for (int x = 0; x < with.Width(); ++x)
            if (with.Pixel(x, y) != g.Surface().Pixel(x, y)) ink = ink.Union({x, y, x + 1, y + 1});
    // Left empty when hiding the control changes no pixel.
    return ink;
}

}  // namespace

// The value-only controls write into boxes of the background pictures: each value, hovered
// or not, stays inside its box and a clear pixel away from every switch (the RANGE value
// sits right above the SPIN switch).
TEST(EditorLayout, ValueTextsStayInTheirBoxesClearOfTheSwitches) {
    Plug p;
    p.plug->NotifyAllParameters();
    const struct {
        int control, param;
        std::vector<double> values;
        ScreenRect box;  // as the pictures draw it, its lip included
    } cases[] = {
        {28, 19, {0, 111, 888, 999}, {564, 45, 596, 62}},    // "Random Seed", SEED
        {93, 61, {0, 111, 188, 360}, {166, 227, 196, 237}},  // "Rotation Range", RANGE
        {94, 63, {1, 11, 16}, {170, 121, 193, 136}},         // "Dub Delay", DUB DELAY
        {99, -1, {0, 1}, {254, 258, 268, 273}},              // the mix lock: "U", "L"
    };
    std::vector<ScreenRect> switches;
    for (int i = 0; i < p.g.ControlCount(); ++i)
        if (dynamic_cast<ISwitchControl*>(p.g.ControlAt(i)) != nullptr) switches.push_back(p.g.ControlAt(i)->Rect());
    // 15 = 3 fixed + 9 source switches + 3 in the last group.
    ASSERT_EQ(switches.size(), 15u);
    for (const auto& c : cases) {
        IControl* control = p.g.ControlAt(c.control);
        auto* knob = dynamic_cast<ICircleKnobMultiControlText*>(control);
        for (double v : c.values)
            for (bool hovered : {false, true}) {
                // Parameters are set through the plug-in; the lock has none, so its control value
                // is set directly.
                if (c.param >= 0)
                    p.plug->ParameterAt(c.param)->Set(v);
                else
                    control->SetValue(v);
                // Only knobs get hover; the lock control is not a knob.
                if (knob != nullptr && hovered) knob->MouseHover(0, 0, {});
                const ScreenRect ink = PaintedBy(p.g, control);
                // One hovered snapshot per case, taken at its last value.
                if (hovered && v == c.values.back()) {
                    p.g.PaintAll();
                    SaveSnapshot("editor-value-" + std::to_string(c.control) + "-hovered.png", p.g.Surface());
                }
                // Ends the hover so the next unhovered pass really paints unhovered.
                if (knob != nullptr) knob->MouseLeave();
                const std::string what = "control " + std::to_string(c.control) + " at " + std::to_string(int(v)) +
                                         (hovered ? ", hovered" : "");
                ASSERT_FALSE(ink.Empty()) << what;
                // The ink lies wholly inside the box exactly when their intersection equals the
                // ink.
                EXPECT_EQ(ink.Intersect(c.box), ink) << what << ": ink " << Text(ink) << ", box " << Text(c.box);
                // Growing the ink by one pixel on each side makes text that merely touches a
                // switch fail too, which enforces the one-pixel gap.
                const ScreenRect grown{ink.L - 1, ink.T - 1, ink.R + 1, ink.B + 1};
                for (const ScreenRect& s : switches)
                    EXPECT_TRUE(grown.Intersect(s).Empty()) << what << ": ink " << Text(ink) << ", switch " << Text(s);
            }
    }
}

TEST(EditorLayout, PresetMenuSelectsProgramsAndTheMixLockKeepsMix) {
    Plug p;
    // The scripted menu answers each popup with the item path set in menu.path.
    ScriptedMenu menu;
    p.g.SetServices(&menu, nullptr, nullptr);
    MouseModifiers left;
    left.L = true;
    menu.path = {1, 0};  // "Lime", its first preset
    // A click inside the preset strip opens the popup.
    p.g.OnMouseDown(277 + 30, 35, left);
    EXPECT_EQ(p.plug->CurrentPreset(), 3);
    EXPECT_EQ(p.plug->PresetName(3), "Sparkle Room");
    // Background index 1 showing means the chosen preset switched the reverb mode to 1.
    EXPECT_EQ(p.g.ControlAt(1)->IsHidden(), false);  // the Lime background shows
    menu.path = {0, 45};  // the last of the 46 "Velvet" presets
    p.g.OnMouseDown(277 + 30, 35, left);
    EXPECT_EQ(p.plug->CurrentPreset(), 174);
    // From 174, the next step wraps to 0.
    p.g.OnMouseDown(277 + 55, 35, left);  // next arrow wraps to program 0
    EXPECT_EQ(p.plug->CurrentPreset(), 0);

    // Mix lock: turn the Mix knob to 40 %, lock, change presets; the mix stays.
    auto* mix = p.plug->Editor()->MixKnob();
    // A normalised 0.4 on the Mix knob becomes 40 in parameter 62.
    mix->ApplyUserValue(0.4);
    EXPECT_NEAR(p.plug->ParameterAt(62)->Value(), 40.0, 1e-9);
    // (260, 264) lies inside the lock rectangle {256, 260, 266, 270}.
    p.g.OnMouseDown(260, 264, left);  // the lock button
    EXPECT_TRUE(p.plug->mixLock.load());
    p.g.OnMouseDown(277 + 55, 35, left);
    EXPECT_EQ(p.plug->CurrentPreset(), 1);
    EXPECT_NEAR(p.plug->ParameterAt(62)->Value(), 40.0, 1e-9);
    EXPECT_NEAR(mix->Value(), 0.4, 1e-9);
    // A second click on the lock turns it off, so the next preset's own mix of 100 is applied
    // again.
    p.g.OnMouseDown(260, 264, left);  // unlocked: the preset's mix comes back
    p.g.OnMouseDown(277 + 55, 35, left);
    EXPECT_NEAR(p.plug->ParameterAt(62)->Value(), 100.0, 1e-9);
    EXPECT_NEAR(mix->Value(), 1.0, 1e-9);
}
