/*
 * Unit tests for IGraphics, driven through a FakeEditorDelegate and scripted menu, prompt and link
 * doubles, with no real window. Each test builds a fresh editor and adds controls, whose index is
 * their position in the add order. It then feeds in mouse events, parameter values or resources
 * and reads back control calls and values, surface pixels, gesture begin and end counts, and the
 * values in fromEditor. ProbeControl logs every mouse callback and fills its rect with one colour,
 * so a pixel shows which control painted it.
 */
#include <gtest/gtest.h>

#include "framework/graphics/EditorServiceDoubles.h"
#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IBitmapControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IKnobControl.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/ITextControl.h"
#include "framework/graphics/IURLControl.h"
#include "framework/graphics/MenuRecord.h"
#include "framework/graphics/PngCodec.h"

using namespace orlune;

namespace {

// Records every call it receives; paints a solid rectangle in its colour.
class ProbeControl : public IControl {
public:
    // param defaults to -1, which leaves a probe unbound; only the parameter test binds probes, to
    // indices 1 and 2.
    ProbeControl(EditorDelegate* plug, ScreenRect r, uint32_t colour, int param = -1)
        : IControl(plug, r, param), colour_(colour) {}
    // Callback names in arrival order, compared as a whole, so an extra or missing event fails the
    // test.
    std::vector<std::string> calls;
    // Arguments of the latest drag and wheel calls only; a drag reports the step since the
    // previous drag position, not since the press.
    int lastDx = 0, lastDy = 0, lastNotches = 0;
    MouseModifiers lastMod;

    void MouseDown(int, int, const MouseModifiers& m) override {
        calls.push_back("down");
        lastMod = m;
    }
    void MouseUp(int, int, const MouseModifiers&) override { calls.push_back("up"); }
    void MouseDrag(int, int, int dx, int dy, const MouseModifiers&) override {
        calls.push_back("drag");
        lastDx = dx;
        lastDy = dy;
    }
    void MouseDoubleClick(int, int, const MouseModifiers&) override { calls.push_back("double"); }
    void MouseWheel(int, int, const MouseModifiers&, int n) override {
        calls.push_back("wheel");
        lastNotches = n;
    }
    void MouseHover(int, int, const MouseModifiers&) override { calls.push_back("hover"); }
    void MouseLeave() override { calls.push_back("leave"); }
    // Fills exactly rect_ with colour_, so a surface pixel identifies the probe that painted last
    // at that spot.
    bool Paint(IGraphics& g) override {
        FillRect(g.Surface(), rect_, colour_);
        return true;
    }

private:
    uint32_t colour_;
};

class TestKnob : public IKnobControl {
public:
    using IKnobControl::IKnobControl;
    bool Paint(IGraphics&) override { return true; }
};

// plug is declared before g, so it is constructed first and the &plug pointer that IGraphics
// receives refers to a live delegate.
struct Editor {
    FakeEditorDelegate plug{4};
    IGraphics g{&plug, 100, 60, 25, ResourceTable{}};
    // Returns the raw pointer so the test can inspect the control after g has taken it.
    ProbeControl* add(ScreenRect r, uint32_t colour = 0xFF000000u, int param = -1) {
        auto* c = new ProbeControl(&plug, r, colour, param);
        g.AddControl(c);
        return c;
    }
};

}  // namespace

TEST(IGraphics, HitTestPicksTopmostVisibleControl) {
    Editor e;
    // Three overlapping probes: back 0 covers the editor, lower 1 spans [10,50) on both axes,
    // upper 2 spans x [30,70) and y [30,55); the result is the latest-added visible, non-grayed
    // control that contains the point.
    ProbeControl* back = e.add({0, 0, 100, 60});
    ProbeControl* lower = e.add({10, 10, 50, 50});
    ProbeControl* upper = e.add({30, 30, 70, 55});
    EXPECT_EQ(e.g.HitControl(40, 40), 2);  // overlap: the later control wins
    EXPECT_EQ(e.g.HitControl(15, 15), 1);
    EXPECT_EQ(e.g.HitControl(80, 5), 0);
    EXPECT_EQ(e.g.HitControl(50, 20), 0);  // right edge excluded
    upper->SetHidden(true);
    EXPECT_EQ(e.g.HitControl(40, 40), 1);  // hidden controls are skipped
    lower->SetGrayed(true);
    // A grayed control is skipped just as a hidden one is, which leaves only back at (40,40).
    EXPECT_EQ(e.g.HitControl(40, 40), 0);
    // A point outside every control yields -1.
    EXPECT_EQ(e.g.HitControl(-1, 5), -1);
    (void)back;
}

TEST(IGraphics, DragIsCapturedByThePressedControlWithRelativeSteps) {
    Editor e;
    // a spans [0,20) on both axes and b spans x [40,60); the press inside a captures it, so every
    // drag goes to a until release, wherever the pointer is.
    ProbeControl* a = e.add({0, 0, 20, 20});
    ProbeControl* b = e.add({40, 0, 60, 20});
    MouseModifiers left;
    left.L = true;
    e.g.OnMouseDown(5, 5, left);
    e.g.OnMouseDrag(5, 5, left);  // no movement, no drag call
    e.g.OnMouseDrag(45, 2, left);  // over b, still a's drag
    e.g.OnMouseDrag(47, 9, left);
    EXPECT_EQ(a->calls, (std::vector<std::string>{"down", "drag", "drag"}));
    // From (45,2) to (47,9) gives dx 2 and dy 7; the first move, from (5,5) to (45,2), was 40 and
    // -3.
    EXPECT_EQ(a->lastDx, 2);
    EXPECT_EQ(a->lastDy, 7);
    EXPECT_TRUE(b->calls.empty());
    e.g.OnMouseUp(47, 9, left);
    EXPECT_EQ(a->calls.back(), "up");
    e.g.OnMouseDrag(50, 10, left);  // released: nobody drags
    // Down, two drags and up; the drag after release reaches no control.
    EXPECT_EQ(a->calls.size(), 4u);
    EXPECT_TRUE(b->calls.empty());
    EXPECT_EQ(a->lastMod.L, true);
}

TEST(IGraphics, HoverFollowsEveryMoveAndLeavesOnChange) {
    Editor e;
    ProbeControl* a = e.add({0, 0, 20, 20});
    ProbeControl* b = e.add({40, 0, 60, 20});
    MouseModifiers none;
    e.g.OnMouseMove(5, 5, none);  // hover notifications off
    EXPECT_TRUE(a->calls.empty());
    e.g.EnableHoverNotifications(true);
    // Every move sends hover to the control under the pointer, even a move within the same
    // control; moving off a control sends it leave.
    e.g.OnMouseMove(5, 5, none);
    e.g.OnMouseMove(6, 5, none);
    e.g.OnMouseMove(45, 5, none);
    // (30,5) lies between the two controls, so b gets leave and no control gets hover.
    e.g.OnMouseMove(30, 5, none);
    EXPECT_EQ(a->calls, (std::vector<std::string>{"hover", "hover", "leave"}));
    EXPECT_EQ(b->calls, (std::vector<std::string>{"hover", "leave"}));
    e.g.OnMouseMove(45, 5, none);
    e.g.OnMouseLeaveWindow();
    EXPECT_EQ(b->calls.back(), "leave");
}

TEST(IGraphics, WheelAndDoubleClickGoToTheControlUnderThePointer) {
    Editor e;
    ProbeControl* a = e.add({0, 0, 20, 20});
    MouseModifiers none;
    e.g.OnMouseWheel(5, 5, none, -2);
    // (50,50) hits no control, so its notch is dropped and lastNotches keeps -2.
    e.g.OnMouseWheel(50, 50, none, 1);
    e.g.OnMouseDoubleClick(5, 5, none);
    EXPECT_EQ(a->calls, (std::vector<std::string>{"wheel", "double"}));
    EXPECT_EQ(a->lastNotches, -2);
}

TEST(IGraphics, PaintsInListOrderSkipsHiddenButAlwaysPaintsControlZero) {
    Editor e;
    ProbeControl* back = e.add({0, 0, 100, 60}, 0xFF0000FFu);
    ProbeControl* red = e.add({10, 10, 30, 30}, 0xFFFF0000u);
    e.add({20, 20, 40, 40}, 0xFF00FF00u);
    EXPECT_TRUE(e.g.Paint());
    // (25,25) lies in both the second probe [10,30) and the third [20,40); (12,12) lies only in
    // back and the second.
    EXPECT_EQ(e.g.Surface().Pixel(25, 25), 0xFF00FF00u);  // later control on top
    EXPECT_EQ(e.g.Surface().Pixel(12, 12), 0xFFFF0000u);
    EXPECT_FALSE(e.g.Paint());  // nothing dirty
    // With back and the second probe hidden, (12,12) is covered only by hidden controls, yet it
    // shows back's colour because index 0 is still painted.
    back->SetHidden(true);
    red->SetHidden(true);
    EXPECT_TRUE(e.g.Paint());
    EXPECT_EQ(e.g.Surface().Pixel(12, 12), 0xFF0000FFu);  // control 0 painted though hidden
    // Hiding asks for a second repaint (the one-more-redraw request), then it settles.
    EXPECT_TRUE(e.g.Paint());
    EXPECT_FALSE(e.g.Paint());
}

TEST(IGraphics, ParameterValuesReachBoundControlsOnly) {
    Editor e;
    ProbeControl* p1 = e.add({0, 0, 10, 10}, 0xFF000000u, 1);
    ProbeControl* p2 = e.add({0, 0, 10, 10}, 0xFF000000u, 2);
    // Two paints settle the redraw left by adding the controls, so the repaint checked below comes
    // from the received value alone.
    e.g.Paint();
    e.g.Paint();
    e.g.ReceiveParameter(1, 0.25);
    EXPECT_DOUBLE_EQ(p1->Value(), 0.25);
    EXPECT_DOUBLE_EQ(p2->Value(), 0.0);
    EXPECT_TRUE(e.g.NeedsRepaint());
    // Sets the fake delegate's stored value directly; ReceiveAllParameters then pulls it into the
    // control bound to index 2.
    e.plug.params[2].value = 0.5;
    e.g.ReceiveAllParameters();
    EXPECT_DOUBLE_EQ(p2->Value(), 0.5);
    EXPECT_TRUE(e.plug.fromEditor.empty());  // values from the plug-in are not handed back
}

TEST(IGraphics, KnobDragWheelAndModifiers) {
    Editor e;
    auto* k = new TestKnob(&e.plug, {0, 0, 40, 40}, 0);
    // With gearing 1, a drag over the knob's full 40-pixel height moves the whole 0..1 range: 10
    // pixels up is 10 / 40 = 0.25.
    k->SetGearing(1.0);
    e.g.AddControl(k);
    MouseModifiers left;
    left.L = true;
    e.g.OnMouseDown(10, 30, left);
    e.g.OnMouseDrag(10, 20, left);  // 10 pixels up over a 40-pixel knob
    EXPECT_NEAR(k->Value(), 0.25, 1e-12);
    // With shift held, the next 10 pixels add 0.025 instead of 0.25, giving 0.275.
    left.S = true;
    e.g.OnMouseDrag(10, 10, left);  // ten times finer
    EXPECT_NEAR(k->Value(), 0.275, 1e-12);
    e.g.OnMouseDrag(10, -400, left);
    e.g.OnMouseDrag(10, -4000, left);
    EXPECT_DOUBLE_EQ(k->Value(), 1.0);  // clamped
    e.g.OnMouseUp(10, -4000, left);
    // The press, the drags and the release form one gesture: one begin and one end on the
    // delegate.
    EXPECT_EQ(e.plug.begins, 1);
    EXPECT_EQ(e.plug.ends, 1);
    e.g.OnMouseDoubleClick(10, 10, left);  // a double-click is a gesture of its own
    e.g.OnMouseUp(10, 10, left);
    EXPECT_EQ(e.plug.begins, 2);
    EXPECT_EQ(e.plug.ends, 2);
    MouseModifiers none;
    // A plain notch is 0.01, so three notches down from 1.0 give 0.97.
    e.g.OnMouseWheel(10, 10, none, -3);
    EXPECT_NEAR(k->Value(), 0.97, 1e-12);
    MouseModifiers ctrl;
    ctrl.C = true;
    // With ctrl held, a notch is 0.001, so one more notch down gives 0.969.
    e.g.OnMouseWheel(10, 10, ctrl, -1);
    EXPECT_NEAR(k->Value(), 0.969, 1e-12);
    ASSERT_FALSE(e.plug.fromEditor.empty());
    EXPECT_EQ(e.plug.fromEditor.back().first, 0);
    EXPECT_NEAR(e.plug.fromEditor.back().second, 0.969, 1e-12);
}

TEST(IGraphics, SwitchStepsThroughFramesAndCountsDoubleClickAsPress) {
    Editor e;
    DrawingSurface strip(20, 35, 0xFF000000u);
    // A 20 by 35 strip of two vertical frames: 35 / 2 rounds down to 17-pixel frames, which sizes
    // the control 20 by 17 at (5,5).
    BitmapHandle b{&strip, 20, 35, 2, false, 0, {}};
    auto* sw = new ISwitchControl(&e.plug, 5, 5, 3, b);
    e.g.AddControl(sw);
    EXPECT_EQ(sw->Rect(), (ScreenRect{5, 5, 25, 22}));  // one 20 by 17 frame
    MouseModifiers right;
    right.R = true;
    e.g.OnMouseDown(6, 6, right);
    EXPECT_DOUBLE_EQ(sw->Value(), 1.0);
    e.g.OnMouseUp(6, 6, right);
    // With two frames, the double-click steps from 1.0 back to 0.0.
    e.g.OnMouseDoubleClick(6, 6, right);
    EXPECT_DOUBLE_EQ(sw->Value(), 0.0);
    // One value for the press and one for the double-click; the release sends none.
    EXPECT_EQ(e.plug.fromEditor.size(), 2u);
}

TEST(IGraphics, FrameSelectionUsesWholeFrameHeight) {
    Editor e;
    // Two frames of 17 rows in a 35-row strip: rows 0..16 red, 17..33 green, 34 blue.
    DrawingSurface strip(4, 35, 0xFFFF0000u);
    for (int y = 17; y < 34; ++y)
        for (int x = 0; x < 4; ++x) strip.SetPixel(x, y, 0xFF00FF00u);
    for (int x = 0; x < 4; ++x) strip.SetPixel(x, 34, 0xFF0000FFu);
    BitmapHandle b{&strip, 4, 35, 2, false, 0, {}};
    auto* sw = new ISwitchControl(&e.plug, 0, 0, 3, b);
    e.g.AddControl(sw);
    e.g.PaintAll();
    EXPECT_EQ(e.g.Surface().Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(e.g.Surface().Pixel(0, 16), 0xFFFF0000u);
    EXPECT_EQ(e.g.Surface().Pixel(0, 17), 0xFF000000u);  // outside the control
    // A value from the plug-in side selects the second frame, whose rows 17..33 are copied to
    // editor rows 0..16.
    sw->ReceiveValue(1.0);
    e.g.PaintAll();
    EXPECT_EQ(e.g.Surface().Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(e.g.Surface().Pixel(3, 16), 0xFF00FF00u);  // never the blue row past the frame
    // Horizontal strips: frame k starts at (k - 1) times the frame width.
    DrawingSurface h(12, 2, 0xFF000000u);
    for (int y = 0; y < 2; ++y) h.SetPixel(8, y, 0xFFFFFFFFu);
    // Three frames, each 12 / 3 = 4 pixels wide; only column 8 is white, the first column of frame
    // 3, and it lands at x 50.
    BitmapHandle hb{&h, 12, 2, 3, true, 0, {}};
    EXPECT_TRUE(e.g.DrawBitmapFrame(hb, {50, 50, 54, 52}, 3, {}));
    EXPECT_EQ(e.g.Surface().Pixel(50, 50), 0xFFFFFFFFu);
    EXPECT_TRUE(e.g.DrawBitmapFrame(hb, {50, 50, 54, 52}, 99, {}));  // out of range: last frame
}

TEST(IGraphics, PromptAcceptsOnlyFiniteNumbers) {
    Editor e;
    // Gives parameter 1 the range -10..10 and no named values, so the prompt takes text rather
    // than showing a menu.
    e.plug.params[1] = {-10.0, 10.0, 0.0, 1, {}};
    auto* k = new TestKnob(&e.plug, {0, 0, 40, 40}, 1);
    k->SetPromptOnRightClick(true);
    e.g.AddControl(k);
    ScriptedPrompt prompt;
    e.g.SetServices(nullptr, &prompt, nullptr);
    MouseModifiers right;
    right.R = true;
    // Surrounding spaces are accepted; trailing characters, empty text, nan, inf and 1e999, which
    // overflows to infinity, are rejected.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {{"5", true},     {" -2.5 ", true}, {"abc", false}, {"nan", false}, {"inf", false},
                 {"1e999", false}, {"3x", false},   {"", false},    {"99", true}};
    double expect = 0.5;
    for (const auto& c : cases) {
        prompt.answer = c.text;
        // Each case starts from 0.5, so a rejected answer shows up as an unchanged value; an
        // accepted one must match the delegate's own conversion of the typed number.
        k->SetValue(0.5);
        e.g.OnMouseDown(5, 5, right);
        e.g.OnMouseUp(5, 5, right);
        if (c.accepted) expect = e.plug.ParameterToNormalised(1, std::strtod(c.text, nullptr));
        EXPECT_DOUBLE_EQ(k->Value(), c.accepted ? expect : 0.5) << c.text;
    }
    EXPECT_DOUBLE_EQ(k->Value(), 1.0);  // 99 clamps to the top of the range
    EXPECT_EQ(prompt.lastInitial, "-2.5");  // the display text of the value before the last answer
    // A left press, or the prompt switch off, prompts nothing.
    const int shown = prompt.shown;
    MouseModifiers left;
    left.L = true;
    e.g.OnMouseDown(5, 5, left);
    k->SetPromptOnRightClick(false);
    e.g.OnMouseDown(5, 5, right);
    EXPECT_EQ(prompt.shown, shown);
}

TEST(IGraphics, PromptForNamedValuesIsAMenu) {
    Editor e;
    // Two named values turn the prompt into a menu that lists their names in order.
    e.plug.params[2] = {0.0, 1.0, 0.0, 0, {{0.0, "off"}, {1.0, "on"}}};
    auto* k = new TestKnob(&e.plug, {0, 0, 40, 40}, 2);
    k->SetPromptOnRightClick(true);
    e.g.AddControl(k);
    ScriptedMenu menu;
    ScriptedPrompt prompt;
    e.g.SetServices(&menu, &prompt, nullptr);
    // The scripted menu picks entry 1, on, which is 1.0 in the 0..1 range.
    menu.path = {1};
    MouseModifiers right;
    right.R = true;
    e.g.OnMouseDown(5, 5, right);
    EXPECT_EQ(menu.lastTexts, (std::vector<std::string>{"off", "on"}));
    EXPECT_DOUBLE_EQ(k->Value(), 1.0);
    EXPECT_EQ(prompt.shown, 0);
    menu.path = {7};  // outside the list: ignored
    e.g.OnMouseDown(5, 5, right);
    EXPECT_DOUBLE_EQ(k->Value(), 1.0);
}

TEST(IGraphics, APressThatOpensAMenuEndsWithIt) {
    Editor e;
    auto* k = new TestKnob(&e.plug, {0, 0, 40, 40}, 1);
    k->SetPromptOnRightClick(true);
    e.g.AddControl(k);
    ScriptedPrompt prompt;
    prompt.commit = false;
    e.g.SetServices(nullptr, &prompt, nullptr);
    MouseModifiers right;
    right.R = true;
    e.g.OnMouseDown(5, 5, right);  // the prompt takes the release
    // The press that opened the prompt both begins and ends its gesture before OnMouseDown returns
    // and drops capture, so the later release sends no second end.
    EXPECT_EQ(e.plug.begins, 1);
    EXPECT_EQ(e.plug.ends, 1);
    EXPECT_EQ(e.g.CapturedControl(), -1);
    e.g.OnMouseUp(5, 5, right);
    EXPECT_EQ(e.plug.ends, 1);
}

TEST(IGraphics, PopupMenuReportsTheChosenSubmenu) {
    Editor e;
    MenuRecord sub;
    sub.AppendItem(MenuItemRecord("a"));
    sub.AppendItem(MenuItemRecord("b"));
    MenuRecord top;
    top.AppendItem(MenuItemRecord("first", &sub));
    top.AppendItem(MenuItemRecord("plain"));
    EXPECT_EQ(e.g.ShowPopupMenu(top, {}), nullptr);  // no presenter: dismissed
    ScriptedMenu menu;
    e.g.SetServices(&menu, nullptr, nullptr);
    // Item 0 of the top menu opens sub, and item 1 of sub is chosen; the result is the menu that
    // holds the choice, with the chosen index recorded in it.
    menu.path = {0, 1};
    EXPECT_EQ(e.g.ShowPopupMenu(top, {}), &sub);
    EXPECT_EQ(sub.ChosenIndex(), 1);
    menu.path = {1};
    // A plain item in the top menu returns the top menu itself.
    EXPECT_EQ(e.g.ShowPopupMenu(top, {}), &top);
    menu.path = {0};  // a sub-menu entry itself is no choice
    EXPECT_EQ(e.g.ShowPopupMenu(top, {}), nullptr);
    menu.path = {};
    EXPECT_EQ(e.g.ShowPopupMenu(top, {}), nullptr);
}

TEST(IGraphics, LinkFallsBackToBackupThenReportsFailure) {
    Editor e;
    RecordingLinks links;
    e.g.SetServices(nullptr, nullptr, &links);
    e.g.AddControl(new IURLControl(&e.plug, {0, 0, 10, 10}, "https://a.example/x", "https://a.example/",
                                   "Homepage unavailable"));
    MouseModifiers left;
    left.L = true;
    e.g.OnMouseDown(1, 1, left);
    EXPECT_EQ(links.opened, (std::vector<std::string>{"https://a.example/x"}));
    // Once every open fails, the control tries the backup address after the main one and, when
    // that also fails, reports its failure text.
    links.works = false;
    links.opened.clear();
    e.g.OnMouseDown(1, 1, left);
    EXPECT_EQ(links.opened, (std::vector<std::string>{"https://a.example/x", "https://a.example/"}));
    EXPECT_EQ(links.failures, (std::vector<std::string>{"Homepage unavailable"}));
}

// A picture loaded for later costs no pixels until a control draws it, then draws as one
// loaded at once; a missing or broken one fails at load and never draws.
TEST(IGraphics, PictureLoadedForLaterIsDecodedWhenFirstDrawn) {
    DrawingSurface picture(6, 4, 0xFF102030u);
    // A 6 by 4 picture with one distinct pixel at (1,2), encoded to PNG for an in-memory resource
    // table.
    picture.SetPixel(1, 2, 0xFFFFFFFFu);
    std::vector<uint8_t> png;
    ASSERT_TRUE(PngCodec::Encode(picture, png));
    // Only the first 8 bytes of the encoding, so loading id 8 fails; id 9 is not in the table at
    // all.
    const std::vector<uint8_t> broken(png.begin(), png.begin() + 8);
    const EmbeddedResource entries[] = {{7, "later.png", png.data(), png.size()}, {8, "broken.png", broken.data(), broken.size()}};
    FakeEditorDelegate plug{1};
    IGraphics g{&plug, 10, 8, 25, ResourceTable{entries, 2}};

    BitmapHandle later, none;
    // Loading for later records the 6 by 4 size but leaves bitmap null until the picture is first
    // drawn.
    ASSERT_TRUE(g.LoadBitmapResourceLater(later, 7, "test/later-decoded.png"));
    EXPECT_FALSE(g.LoadBitmapResourceLater(none, 8, "test/broken.png"));
    EXPECT_FALSE(g.LoadBitmapResourceLater(none, 9, "test/missing.png"));
    EXPECT_EQ(later.bitmap, nullptr);
    EXPECT_EQ(later.W, 6);
    EXPECT_EQ(later.H, 4);

    auto* c = new IBitmapControl(&plug, 2, 1, later);
    g.AddControl(c);
    EXPECT_EQ(c->Rect().W(), 6);
    // Painting decodes the picture into the control's handle and draws it at (2,1), so picture
    // pixel (1,2) lands on editor pixel (3,3).
    g.PaintAll();
    ASSERT_NE(c->Bitmap().bitmap, nullptr);
    EXPECT_EQ(g.Surface().Pixel(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(g.Surface().Pixel(2, 1), 0xFF102030u);
}
