/*
 * Tests the font cache and text drawing, measuring ink with InkBox on a black surface. Also tests
 * the PNG codec: a lossless round trip, and refusal of bad input without touching the destination
 * surface.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PngCodec.h"

using namespace orlune;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// Columns and rows that hold any non-background pixel.
ScreenRect InkBox(const DrawingSurface& s) {
    // The box starts inverted, left at the width and right at 0, so the first ink pixel sets every
    // side; with no ink it stays inverted, and Empty() reports that as empty.
    ScreenRect box{s.Width(), s.Height(), 0, 0};
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != kBlack) box = {std::min(box.L, x), std::min(box.T, y), std::max(box.R, x + 1),
                                                std::max(box.B, y + 1)};
    return box;
}

}  // namespace

TEST(Text, EmbeddedTypefacesRenderAndAlign) {
    Font* regular = FontCache::Get("Verdana", 12, false);
    Font* bold = FontCache::Get("Verdana", 12, true);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(regular, bold);
    EXPECT_EQ(FontCache::Get("Verdana", 12, false), regular);  // cached
    // Size 0 gives no font.
    EXPECT_EQ(FontCache::Get("Verdana", 0, false), nullptr);
    EXPECT_GT(bold->MeasureWidth("Orlune"), regular->MeasureWidth("Orlune"));

    const int w = regular->MeasureWidth("Hall");
    const struct {
        int flags;
        int left;
    } cases[] = {{Font::AlignLeft, 20}, {Font::AlignCenter, 20 + (100 - w) / 2}, {Font::AlignRight, 120 - w}};
    for (const auto& c : cases) {
        DrawingSurface s(160, 40, kBlack);
        regular->DrawString(s, "Hall", {20, 10, 120, 30}, c.flags, 0xFFFFFFFFu);
        const ScreenRect ink = InkBox(s);
        EXPECT_NEAR(ink.L, c.left, 2) << c.flags;
        EXPECT_GE(ink.T, 10);            // drawn from the top edge down
        EXPECT_LE(ink.B, 10 + 14);
        EXPECT_NEAR(ink.W(), w, 3);
    }
}

TEST(Text, DrawsNothingForEmptyTextAndClipsToTheSurface) {
    Font* f = FontCache::Get("Verdana", 14, true);
    ASSERT_NE(f, nullptr);
    DrawingSurface s(30, 12, kBlack);
    f->DrawString(s, "", {0, 0, 30, 12}, Font::AlignLeft, 0xFFFFFFFFu);
    EXPECT_TRUE(InkBox(s).Empty());
    // Partly and wholly outside, on every side; the sanitizers watch the writes.
    const ScreenRect places[] = {{-20, 0, 10, 12}, {20, 0, 60, 12}, {0, -8, 30, 4}, {0, 8, 30, 20}, {-900, -900, 0, 0}};
    for (const auto& r : places) f->DrawString(s, "Wide text \xC3\xA9\xE2\x96\xB6\xFF", r, Font::AlignLeft, 0xFFFFFFFFu);
    // Rects that overlap the surface still leave ink, so clipping keeps the part that is visible.
    EXPECT_FALSE(InkBox(s).Empty());
}

TEST(Text, EditorDrawsStyleColourAndRecordsTheFont) {
    FakeEditorDelegate plug;
    IGraphics g(&plug, 80, 30, 25, ResourceTable{});
    g.Surface().Fill(kBlack);
    TextStyle style(12, {255, 255, 0, 0}, TextStyle::Weight::Bold, TextStyle::Align::Near);
    EXPECT_TRUE(g.DrawTextInRect(style, "88", {2, 2, 40, 20}));
    // Drawing stores the font it looked up in the style.
    EXPECT_NE(style.font, nullptr);
    bool red = false;
    // A pixel equal to 0xFFFF0000, the packed form of the style colour, shows that the colour was
    // used.
    for (uint32_t p : g.Surface().Pixels()) red = red || p == 0xFFFF0000u;
    EXPECT_TRUE(red);
}

TEST(Png, RoundTripKeepsEveryPixelAndRejectsGarbage) {
    DrawingSurface s(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) s.SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * 30 << 16 | y * 50 << 8 | 77));
    s.SetPixel(3, 3, 0x00000000u);  // transparent
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(PngCodec::Encode(s, bytes));
    DrawingSurface back;
    ASSERT_TRUE(PngCodec::Decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.Width(), 7);
    EXPECT_EQ(back.Height(), 5);
    EXPECT_EQ(back.Pixels(), s.Pixels());

    DrawingSurface untouched(2, 2, 123);
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    EXPECT_FALSE(PngCodec::Decode(truncated.data(), truncated.size(), untouched));
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(PngCodec::Decode(junk, sizeof junk, untouched));
    EXPECT_FALSE(PngCodec::Decode(nullptr, 0, untouched));
    // The failed decodes left the 2 by 2 surface and its pixel value 123 unchanged.
    EXPECT_EQ(untouched.Pixel(0, 0), 123u);
}
