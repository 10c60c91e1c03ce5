#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

// A long value is set smaller so that it stays inside the dot's track, clear of the dot
// even where the dot stands level with the text; a short one keeps the style's size.
TEST(Knob, ValueTextStaysInsideTheTrackClearOfTheDot) {
    const struct {
        double min, max, value;
        int precision;
        bool smaller;
    } cases[] = {
        {0, 1, 0.8, 2, true},          // "0.80", the dot just right of the text
        {-180, 180, -160, 1, true},    // "-160.0", the dot at the bottom
        {-16, 16, -16, 2, true},       // "-16.00", the dot lower left
        {-180, 180, -90, 1, true},     // "-90.0", the dot level on the left
        {0.1, 99, 99, 2, true},        // "99.00"
        {-180, 180, 0, 1, false},      // "0.0" keeps size 12
    };
    for (const auto& c : cases) {
        Fixture f;
        f.plug.params[0] = {c.min, c.max, c.value, c.precision, {}};
        auto* k = f.Add(26, false);
        k->ReceiveValue((c.value - c.min) / (c.max - c.min));
        const std::string text = f.plug.ParameterDisplayText(0);
        const int size = k->FittedTextSize(f.g, text);
        EXPECT_EQ(size < 12, c.smaller) << text;
        EXPECT_GE(size, 7) << text;
        f.g.Surface().Fill(0xFF000000u);
        ASSERT_TRUE(k->Paint(f.g)) << text;
        int dx = 0, dy = 0;
        k->DotCentre(k->Value(), dx, dy);
        // Pixel centres are whole coordinates. Ink within a pixel of the dot's edge is the dot itself; the text must keep a clear
        // gap to it and stay inside the track (radius 0.7 r) on every side.
        const double dotReach = k->DotRadius() + 1.0;
        int ink = 0;
        double farthest = 0, nearestToDot = 1e9;
        for (int y = 74; y < 126; ++y)
            for (int x = 74; x < 126; ++x) {
                if (f.g.Surface().Pixel(x, y) == 0xFF000000u) continue;
                const double toDot = std::hypot(x - dx, y - dy);
                if (toDot <= dotReach) continue;
                ++ink;
                nearestToDot = std::min(nearestToDot, toDot);
                farthest = std::max(farthest, std::hypot(x - 100, y - 100));
            }
        EXPECT_GT(ink, 20) << text;
        EXPECT_LE(farthest, 0.7 * 26 - k->DotRadius() - 0.5) << text << " at size " << size;
        EXPECT_GE(nearestToDot, dotReach + 1.5) << text << " at size " << size;
    }
}

TEST(Knob, ColourShades) {
    const ColorARGB c{200, 206, 255, 131};
    EXPECT_EQ(Lightened(c, 0.0f), c);
    EXPECT_EQ(Lightened(c, 1.0f), (ColorARGB{200, 255, 255, 255}));
    EXPECT_EQ(Darkened({255, 206, 255, 131}, 0.66f), (ColorARGB{255, 70, 86, 44}));
    EXPECT_EQ(Lightened({255, 97, 162, 237}, 0.66f), (ColorARGB{255, 201, 223, 248}));
    EXPECT_EQ(Lightened({255, 127, 127, 127}, 0.66f), (ColorARGB{255, 211, 211, 211}));
}
