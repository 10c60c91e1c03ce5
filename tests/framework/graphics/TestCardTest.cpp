/*
 * Renders a test card: a control draws discs, outlines, a colour ramp, an arc, a line and text in
 * three sizes. Two mute switches and six pattern bitmaps from the embedded images sit alongside
 * it. The result is saved as a snapshot when a snapshot folder is set, and a few pixels are
 * spot-checked.
 */
#include <gtest/gtest.h>

#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IBitmapControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/ITextControl.h"
#include "framework/graphics/SnapshotDir.h"
#include "resources/EditorImages.h"

using namespace orlune;

namespace {

// Paints discs of growing radius, outlines, a colour ramp and text in three sizes.
class CardControl : public IControl {
public:
    explicit CardControl(EditorDelegate* plug) : IControl(plug, {0, 0, 320, 200}) {}
    bool Paint(IGraphics& g) override {
        DrawingSurface& s = g.Surface();
        FillRect(s, rect_, 0xFF202228u);
        for (int i = 0; i < 8; ++i) {
            // Radii grow as 2, 4.5, ... 19.5, with centres 36 pixels apart starting at x 20.
            const float r = 2.0f + 2.5f * float(i);
            DrawFilledCircle(s, 20.0f + 36.0f * float(i), 30.0f, r, 0xFFE0E4F0u);
            DrawCircleOutline(s, 20.0f + 36.0f * float(i), 70.0f, r, 0xFF60D0FFu);
        }
        // One-pixel columns whose red channel rises from 0 at x 0 to 255 at x 299, by x * 255 /
        // 299.
        for (int x = 0; x < 300; ++x)
            FillRect(s, {10 + x, 100, 11 + x, 112}, 0xFF000000u | static_cast<uint32_t>((x * 255 / 299) << 16));
        DrawArc(s, 280, 150, 24, 3, 2.356f, 7.069f, 0xFFFFB040u);
        DrawLine(s, 10, 190, 200, 120, 1.5f, 0x80FFFFFFu);
        TextStyle small(9, {255, 200, 200, 200}, TextStyle::Weight::Normal, TextStyle::Align::Near);
        TextStyle mid(12, {255, 201, 223, 248}, TextStyle::Weight::Bold, TextStyle::Align::Near);
        TextStyle big(16, {255, 255, 255, 255}, TextStyle::Weight::Bold, TextStyle::Align::Near);
        g.DrawTextInRect(small, "Size 9: Reverb Time 2.00 sec.", {10, 120, 300, 135});
        g.DrawTextInRect(mid, "Size 12 bold: -180.0  0.80  360", {10, 138, 300, 155});
        g.DrawTextInRect(big, "Orlune 16", {10, 160, 300, 180});
        return true;
    }
};

}  // namespace

TEST(TestCard, RendersShapesTextAndPictures) {
    FakeEditorDelegate plug;
    IGraphics g(&plug, 320, 240, 25, EditorImages());
    g.AddControl(new CardControl(&plug));
    BitmapHandle mute, patterns;
    ASSERT_TRUE(g.LoadBitmapResource(mute, 105, "resources/img/Orlune_buttons_mute.png", 2));
    ASSERT_TRUE(g.LoadBitmapResource(patterns, 108, "resources/img/Orlune_lime_patterns.png", 6, true));
    auto* off = new ISwitchControl(&plug, 10, 210, 0, mute);
    // off is bound to parameter 0 and on to parameter 1; only on receives 1.0, so the two show
    // different frames.
    auto* on = new ISwitchControl(&plug, 40, 210, 1, mute);
    g.AddControl(off);
    g.AddControl(on);
    for (int k = 0; k < 6; ++k) {
        auto* p = new IBitmapControl(&plug, 80 + 28 * k, 208, patterns, 2);
        // Values 0, 0.2, ... 1.0 spread the six controls over the whole range.
        p->SetValue(k / 5.0);
        g.AddControl(p);
    }
    on->ReceiveValue(1.0);
    ASSERT_TRUE(g.Paint());
    SaveSnapshot("test-card.png", g.Surface());
    // The first disc's centre is lit, the spaces between are not.
    EXPECT_EQ(g.Surface().Pixel(20, 30), 0xFFE0E4F0u);
    // (38,30) lies past the first disc, of radius 2 about x 20, and short of the second, which
    // starts near x 51.5.
    EXPECT_EQ(g.Surface().Pixel(38, 30), 0xFF202228u);
    // The two switch frames differ.
    bool differ = false;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 20; ++x) differ = differ || g.Surface().Pixel(10 + x, 210 + y) != g.Surface().Pixel(40 + x, 210 + y);
    EXPECT_TRUE(differ);
}
