#include <gtest/gtest.h>

#include "framework/graphics/EditorServiceDoubles.h"
#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/editor/ColorShades.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"
#include "resources/EditorImages.h"

using namespace orlune;

namespace {

struct Fixture {
    FakeEditorDelegate plug{4};
    IGraphics g{&plug, 200, 200, 25, EditorImages()};
    TextStyle style{12, {255, 201, 223, 248}, TextStyle::Weight::Bold, TextStyle::Align::Center};
    ICircleKnobMultiControlText* Add(int r, bool circular, bool scaled = false, const BitmapHandle* frames = nullptr) {
        auto* k = new ICircleKnobMultiControlText(&plug, 100, 100, r, 0, style, style.color, true, circular, frames, scaled);
        g.AddControl(k);
        g.EnableHoverNotifications(true);
        return k;
    }
    void Drag(int dy, MouseModifiers m = Left()) {
        g.OnMouseDown(100, 100, m);
        g.OnMouseDrag(100, 100 + dy, m);
        g.OnMouseUp(100, 100 + dy, m);
    }
    static MouseModifiers Left() {
        MouseModifiers m;
        m.L = true;
        return m;
    }
};

}  // namespace

TEST(Knob, DotRunsFromLowerLeftOverTheTopToLowerRight) {
    Fixture f;
    auto* k = f.Add(26, false);
    auto* c = new ICircleKnobMultiControlText(&f.plug, 100, 100, 26, 0, f.style, f.style.color, true, true, nullptr, false);
    f.g.AddControl(c);
    int x = 0, y = 0;
    k->DotCentre(0.0, x, y);  // 135 degrees: lower left
    EXPECT_EQ(x, 87);
    EXPECT_EQ(y, 112);
    k->DotCentre(0.5, x, y);  // straight up
    EXPECT_NEAR(x, 100, 1);
    EXPECT_EQ(y, 81);
    k->DotCentre(1.0, x, y);  // 45 degrees: lower right
    EXPECT_EQ(x, 112);
    EXPECT_EQ(y, 112);
    for (double v : {0.0, 1.0}) {  // a circular knob: straight down at both ends
        c->DotCentre(v, x, y);
        EXPECT_NEAR(x, 100, 1);
        EXPECT_EQ(y, 118);
    }
}

TEST(Knob, DragWrapsCircularKnobsAndClampsOthers) {
    Fixture f;
    auto* circ = f.Add(25, true);  // 400 pixels of drag per range: 8 pixels = 0.02
    circ->ReceiveValue(0.99);
    f.Drag(-8);
    EXPECT_NEAR(circ->Value(), 0.01, 1e-9);
    circ->ReceiveValue(0.01);
    f.Drag(8);
    EXPECT_NEAR(circ->Value(), 0.99, 1e-9);
    Fixture g;
    auto* plain = g.Add(25, false);
    plain->ReceiveValue(0.99);
    g.Drag(-8);
    EXPECT_DOUBLE_EQ(plain->Value(), 1.0);
    plain->ReceiveValue(0.01);
    g.Drag(8);
    EXPECT_DOUBLE_EQ(plain->Value(), 0.0);
    EXPECT_DOUBLE_EQ(g.plug.fromEditor.back().second, 0.0);  // the plug-in hears every step
}

TEST(Knob, ModifiersAndValueScaledGearing) {
    const struct {
        bool scaled;
        double start;
        bool shift;
        int pixels;
        int notches;
        double expectDrag, expectWheel;
    } cases[] = {
        {false, 0.5, false, -40, 1, 0.5 + 0.1, 0.5 + 0.01},
        {false, 0.5, true, -40, 1, 0.5 + 0.01, 0.5 + 0.001},
        {true, 0.0, false, -40, 1, 0.01, 0.001},     // a tenth of the step at the bottom
        {true, 1.0, false, 40, -1, 1.0 - 0.1, 0.99},  // full steps at the top
    };
    for (const auto& c : cases) {
        Fixture f;
        auto* k = f.Add(25, false, c.scaled);
        k->ReceiveValue(c.start);
        MouseModifiers m = Fixture::Left();
        m.S = c.shift;
        f.Drag(c.pixels, m);
        EXPECT_NEAR(k->Value(), c.expectDrag, 1e-9) << c.scaled << c.shift;
        k->ReceiveValue(c.start);
        MouseModifiers w;
        w.C = c.shift;
        f.g.OnMouseWheel(100, 100, w, c.notches);
        EXPECT_NEAR(k->Value(), c.expectWheel, 1e-9) << c.scaled << c.shift;
    }
}

TEST(Knob, HoverGrowsDotAndTextAndDoubleClickChangesNothing) {
    Fixture f;
    auto* k = f.Add(26, false);
    EXPECT_NEAR(k->DotRadius(), 0.7 * 26 * 0.135, 1e-12);
    EXPECT_EQ(k->TextSize(), 12);
    f.g.OnMouseMove(100, 100, {});
    EXPECT_NEAR(k->DotRadius(), 0.7 * 26 * 0.3, 1e-12);
    EXPECT_EQ(k->TextSize(), 13);
    f.g.OnMouseMove(10, 10, {});
    EXPECT_EQ(k->TextSize(), 12);
    k->ReceiveValue(0.3);
    f.g.OnMouseDoubleClick(100, 100, Fixture::Left());
    EXPECT_DOUBLE_EQ(k->Value(), 0.3);
    EXPECT_TRUE(f.plug.fromEditor.empty());
}

TEST(Knob, TextRectangleFramesAndPainting) {
    Fixture f;
    auto* k = f.Add(26, false);
    EXPECT_EQ(k->TextRect(), (ScreenRect{74, 92, 126, 115}));  // top = 100 - 12 / 18 * 12
    f.plug.params[0].value = 0.8;
    f.g.Surface().Fill(0xFF000000u);
    EXPECT_TRUE(k->Paint(f.g));
    int ink = 0;
    for (int y = 92; y < 115; ++y)
        for (int x = 80; x < 120; ++x) ink += f.g.Surface().Pixel(x, y) == 0xFF000000u ? 0 : 1;
    EXPECT_GT(ink, 20);  // "0.80" drawn across the middle
    BitmapHandle strip;
    ASSERT_TRUE(f.g.LoadBitmapResource(strip, 108, "resources/img/Orlune_lime_patterns.png", 6, true));
    auto* framed = f.Add(26, false, false, &strip);
    EXPECT_EQ(framed->FrameRect(), (ScreenRect{88, 88, 112, 112}));
    EXPECT_EQ(framed->FrameFor(0.0), 1);
    EXPECT_EQ(framed->FrameFor(0.5), 4);
    EXPECT_EQ(framed->FrameFor(1.0), 6);
}

TEST(Knob, ColourShades) {
    const ColorARGB c{200, 206, 255, 131};
    EXPECT_EQ(Lightened(c, 0.0f), c);
    EXPECT_EQ(Lightened(c, 1.0f), (ColorARGB{200, 255, 255, 255}));
    EXPECT_EQ(Darkened({255, 206, 255, 131}, 0.66f), (ColorARGB{255, 70, 86, 44}));
    EXPECT_EQ(Lightened({255, 97, 162, 237}, 0.66f), (ColorARGB{255, 201, 223, 248}));
    EXPECT_EQ(Lightened({255, 127, 127, 127}, 0.66f), (ColorARGB{255, 211, 211, 211}));
}
