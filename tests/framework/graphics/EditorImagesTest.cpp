/*
 * Loads each of the editor's fifteen embedded images through IGraphics and checks their sizes,
 * frame layout and reuse of the decoded bitmap. A second test drives a six-frame bitmap control
 * and checks which frame each value shows.
 */
#include <gtest/gtest.h>

#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IBitmapControl.h"
#include "framework/graphics/IGraphics.h"
#include "resources/EditorImages.h"

using namespace orlune;

TEST(EditorImages, AllFifteenLoadWithTheirSizesAndFrames) {
    FakeEditorDelegate plug;
    IGraphics g(&plug, 600, 325, 25, EditorImages());
    const struct {
        int id;
        const char* name;
        int w, h, frames;
        bool horizontal;
    } images[] = {
        {101, "resources/img/Orlune.png", 600, 325, 1, false},
        {107, "resources/img/Orlune2.png", 600, 325, 1, false},
        {109, "resources/img/Orlune3.png", 600, 325, 1, false},
        {110, "resources/img/Orlune4.png", 600, 325, 1, false},
        {111, "resources/img/Orlune5.png", 600, 325, 1, false},
        {112, "resources/img/Orlune6.png", 600, 325, 1, false},
        {113, "resources/img/Orlune7.png", 600, 325, 1, false},
        {114, "resources/img/Orlune8.png", 600, 325, 1, false},
        {115, "resources/img/Orlune9.png", 600, 325, 1, false},
        {102, "resources/img/Orlune_buttons_spatial_stereo.png", 20, 35, 2, false},
        {103, "resources/img/Orlune_buttons_solo.png", 20, 35, 2, false},
        {104, "resources/img/Orlune_buttons_axis.png", 20, 35, 2, false},
        {105, "resources/img/Orlune_buttons_mute.png", 20, 35, 2, false},
        {106, "resources/img/Orlune_buttons_hemi.png", 22, 35, 2, false},
        {108, "resources/img/Orlune_lime_patterns.png", 144, 24, 6, true},
    };
    for (const auto& im : images) {
        BitmapHandle b;
        ASSERT_TRUE(g.LoadBitmapResource(b, im.id, im.name, im.frames, im.horizontal)) << im.name;
        // W and H are the whole image, not one frame; a control divides by the frame count, as the
        // 144-wide six-frame strip below yields a 24 by 24 control.
        EXPECT_EQ(b.W, im.w) << im.name;
        EXPECT_EQ(b.H, im.h) << im.name;
        BitmapHandle again;
        g.LoadBitmapResource(again, im.id, im.name, im.frames, im.horizontal);
        EXPECT_EQ(again.bitmap, b.bitmap);  // decoded once per process
    }
    // Backgrounds are opaque everywhere.
    BitmapHandle bg;
    ASSERT_TRUE(g.LoadBitmapResource(bg, 101, "resources/img/Orlune.png"));
    // p >> 24 is the alpha byte, which must be 255 on every pixel.
    for (uint32_t p : bg.bitmap->Pixels()) ASSERT_EQ(p >> 24, 255u);
    BitmapHandle missing;
    // An unknown resource fails and leaves the handle's bitmap null.
    EXPECT_FALSE(g.LoadBitmapResource(missing, 999, "nothing.png"));
    EXPECT_EQ(missing.bitmap, nullptr);
}

TEST(EditorImages, SixFramePatternKnobShowsFramesOneToSix) {
    FakeEditorDelegate plug;
    IGraphics g(&plug, 100, 40, 25, EditorImages());
    BitmapHandle b;
    ASSERT_TRUE(g.LoadBitmapResource(b, 108, "resources/img/Orlune_lime_patterns.png", 6, true));
    auto* c = new IBitmapControl(&plug, 10, 10, b, 0);
    g.AddControl(c);
    // One frame is 144 / 6 = 24 wide and 24 tall, so the control spans 10 to 34 on both axes.
    EXPECT_EQ(c->Rect(), (ScreenRect{10, 10, 34, 34}));
    const struct {
        double value;
        int frame;
    } cases[] = {{0.0, 1}, {0.5, 4}, {1.0, 6}, {0.09, 1}, {0.11, 2}};
    for (const auto& k : cases) {
        c->ReceiveValue(k.value);
        EXPECT_EQ(c->CurrentFrame(), k.frame) << k.value;
    }
}
