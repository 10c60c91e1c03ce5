/*
 * Checks the software drawing routines on small surfaces. The tests cover antialiased discs with
 * partial coverage at the rim, blending by alpha and by opacity, a hard one-pixel circle outline,
 * and clipping of every shape at and far beyond each edge. The last test covers blits weighted by
 * source alpha. Colours are 32-bit ARGB and are read back through Red, which takes bits 16 to 23.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "framework/graphics/DrawingKit.h"

using namespace orlune;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;

int Red(uint32_t c) { return static_cast<int>((c >> 16) & 255u); }

}  // namespace

TEST(DrawingKit, DiscIsFullAtCentrePartialAtEdgeAndAbsentOutside) {
    DrawingSurface s(40, 40, kBlack);
    DrawFilledCircle(s, 20, 20, 8, kRed);
    EXPECT_EQ(s.Pixel(20, 20), kRed);
    EXPECT_EQ(s.Pixel(20 + 7, 20), kRed);           // well inside
    // The pixel whose centre lies exactly on the radius-8 rim is about half covered, so its red is
    // expected between 64 and 192 rather than 0 or 255.
    const int edge = Red(s.Pixel(20 + 8, 20));      // pixel centre on the rim: half covered
    EXPECT_GT(edge, 64);
    EXPECT_LT(edge, 192);
    EXPECT_EQ(s.Pixel(20 + 9, 20), kBlack);         // outside
    // (27,27) lies 7√2 ≈ 9.9 from the centre, which is outside radius 8 though inside the bounding
    // square.
    EXPECT_EQ(s.Pixel(20 + 7, 20 + 7), kBlack);     // corner of the bounding box
    // Symmetric about the centre.
    EXPECT_EQ(s.Pixel(20 - 8, 20), s.Pixel(20 + 8, 20));
    EXPECT_EQ(s.Pixel(20, 20 - 8), s.Pixel(20, 20 + 8));
}

TEST(DrawingKit, DiscBlendsByAlphaAndOpacity) {
    DrawingSurface s(10, 10, kBlack);
    // Alpha 0x80 of 255 over black gives red of about 128.
    DrawFilledCircle(s, 5, 5, 3, 0x80FF0000u);  // half-transparent red
    EXPECT_NEAR(Red(s.Pixel(5, 5)), 128, 1);
    DrawingSurface t(10, 10, kBlack);
    // Fully opaque red at opacity 0.25 gives 255 × 0.25 ≈ 64.
    DrawFilledCircle(t, 5, 5, 3, kRed, 0.25f);
    EXPECT_NEAR(Red(t.Pixel(5, 5)), 64, 1);
}

TEST(DrawingKit, CircleOutlineIsOnePixelRingWithoutAntialiasing) {
    DrawingSurface s(30, 30, kBlack);
    DrawCircleOutline(s, 15, 15, 6, kRed);
    // Radius 6 around (15,15) reaches x = 9 and 21 and y = 9 and 21; x = 22 is one pixel beyond
    // the ring.
    EXPECT_EQ(s.Pixel(21, 15), kRed);
    EXPECT_EQ(s.Pixel(9, 15), kRed);
    EXPECT_EQ(s.Pixel(15, 9), kRed);
    EXPECT_EQ(s.Pixel(15, 21), kRed);
    EXPECT_EQ(s.Pixel(15, 15), kBlack);
    EXPECT_EQ(s.Pixel(22, 15), kBlack);
    for (uint32_t p : s.Pixels()) EXPECT_TRUE(p == kRed || p == kBlack);
    // Blending a half-transparent ring never blends a pixel twice.
    DrawingSurface h(30, 30, kBlack);
    // A pixel blended twice at half alpha would end near 128 + 127 × 0.5 ≈ 191, so every red pixel
    // must stay within 1 of 128.
    DrawCircleOutline(h, 15, 15, 6, 0x80FF0000u);
    for (uint32_t p : h.Pixels()) EXPECT_TRUE(p == kBlack || std::abs(Red(p) - 128) <= 1) << std::hex << p;
}

// Every shape drawn across each edge of the surface, and far outside it, stays inside
// the surface (the sanitizers catch any stray write) and paints what lies inside.
TEST(DrawingKit, EverythingClipsAtAllFourEdges) {
    DrawingSurface src(16, 16, kRed);
    const float far = 1.0e9f;
    // The surface is 20 by 15, so (19,10) is on the last column and (10,14) on the last row; the
    // other points lie beyond a corner or far to the left.
    const int points[][2] = {{0, 10}, {19, 10}, {10, 0}, {10, 14}, {-5, -5}, {25, 20}, {-1000, 3}};
    for (const auto& p : points) {
        DrawingSurface s(20, 15, kBlack);
        const float x = static_cast<float>(p[0]), y = static_cast<float>(p[1]);
        DrawFilledCircle(s, x, y, 6, kRed);
        DrawCircleOutline(s, x, y, 6, kRed);
        FillRect(s, {p[0] - 5, p[1] - 5, p[0] + 5, p[1] + 5}, kRed);
        FillRoundedRect(s, {p[0] - 5, p[1] - 5, p[0] + 5, p[1] + 5}, 3, kRed);
        DrawLine(s, x - 30, y, x + 30, y + 3, 2, kRed);
        DrawArc(s, x, y, 7, 2, 0.5f, 5.0f, kRed);
        Blit(s, src, p[0] - 8, p[1] - 8, {0, 0, 16, 16});
        BlitCopy(s, src, p[0] - 8, p[1] - 8, {-4, -4, 40, 40});
        // Only a point inside the surface is checked for paint; for the others, drawing must
        // simply stay within bounds.
        if (s.InBounds(p[0], p[1])) {
            EXPECT_EQ(s.Pixel(p[0], p[1]), kRed);
        }
    }
    DrawingSurface s(20, 15, kBlack);
    // Coordinates and radii of 1e9, and a NaN centre, must neither crash nor write out of range;
    // the test passes by reaching SUCCEED.
    DrawFilledCircle(s, far, -far, far, kRed);
    DrawCircleOutline(s, far, far, far, kRed);
    DrawLine(s, -far, -far, far, far, 3, kRed);
    DrawFilledCircle(s, static_cast<float>(NAN), 3, 4, kRed);
    SUCCEED();
}

TEST(DrawingKit, BlitHonoursSourceAlphaAndWeight) {
    DrawingSurface src(2, 1);
    src.SetPixel(0, 0, 0xFF00FF00u);
    src.SetPixel(1, 0, 0x00FFFFFFu);  // fully transparent
    DrawingSurface dst(4, 4, kBlack);
    Blit(dst, src, 1, 1, {0, 0, 2, 1});
    EXPECT_EQ(dst.Pixel(1, 1), 0xFF00FF00u);
    // The fully transparent source pixel leaves the black destination unchanged.
    EXPECT_EQ(dst.Pixel(2, 1), kBlack);
    DrawingSurface half(4, 4, kBlack);
    // Green 255 at weight 0.5 over black gives about 128 in bits 8 to 15.
    Blit(half, src, 0, 0, {0, 0, 2, 1}, {0, 0.5f});
    EXPECT_NEAR(static_cast<int>((half.Pixel(0, 0) >> 8) & 255u), 128, 1);
}
