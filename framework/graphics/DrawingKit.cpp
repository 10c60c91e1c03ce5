/*
 * Software rasteriser over a DrawingSurface. Each antialiased shape becomes a signed-distance
 * function handed to FillSignedDistance, which turns the distance at each pixel centre into
 * coverage and blends through BlendPixel. Bounds gives each shape a clipped pixel box to scan.
 * ClipBlit trims a copy's source and destination together before Blit or BlitCopy walk the rows.
 * The circle outline instead plots integer points directly.
 */
#include "framework/graphics/DrawingKit.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

ScreenRect SurfaceRect(const DrawingSurface& s) { return {0, 0, s.Width(), s.Height()}; }

// Pixel bounds of a float box, grown by one pixel for antialiasing and clipped.
ScreenRect Bounds(const DrawingSurface& s, float x0, float y0, float x1, float y1) {
    // Non-finite coordinates give an all-zero rectangle, which covers no pixel, so the shape draws
    // nothing.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
    // Clamping before the casts keeps the float-to-int conversions in range for huge inputs.
    const float lim = 1.0e6f;
    auto clampf = [lim](float v) { return std::clamp(v, -lim, lim); };
    // Right and bottom edges are exclusive, hence +2 against -1: x0 = 3.2 and x1 = 7.6 give
    // columns 2..10, that is 2 to 9 inclusive.
    ScreenRect r{static_cast<int>(std::floor(clampf(x0))) - 1, static_cast<int>(std::floor(clampf(y0))) - 1,
                 static_cast<int>(std::ceil(clampf(x1))) + 2, static_cast<int>(std::ceil(clampf(y1))) + 2};
    return r.Intersect(SurfaceRect(s));
}

}  // namespace

void BlendPixel(uint32_t& dst, uint32_t color, float coverage) {
    // The effective alpha is the colour's alpha times the clamped coverage. For example, alpha 255
    // at coverage 0.5 mixes each channel halfway, so source red 200 over red 0 becomes 100.
    const float a = static_cast<float>(color >> 24) * (1.0f / 255.0f) * std::clamp(coverage, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    if (a >= 1.0f) {
        // Full strength replaces the pixel outright and forces opaque alpha.
        dst = color | 0xFF000000u;
        return;
    }
    const float ia = 1.0f - a;
    auto ch = [&](int shift) {
        const float s = static_cast<float>((color >> shift) & 255u);
        const float d = static_cast<float>((dst >> shift) & 255u);
        return static_cast<uint32_t>(std::lround(s * a + d * ia)) << shift;
    };
    const float da = static_cast<float>(dst >> 24) * (1.0f / 255.0f);
    // Output alpha is a + da·(1 − a), so blending over an opaque pixel keeps it opaque.
    const uint32_t outA = static_cast<uint32_t>(std::lround((a + da * ia) * 255.0f));
    dst = (outA << 24) | ch(16) | ch(8) | ch(0);
}

void FillRect(DrawingSurface& s, const ScreenRect& r, uint32_t color, float opacity) {
    const ScreenRect c = r.Intersect(SurfaceRect(s));
    if (c.Empty()) return;
    for (int y = c.T; y < c.B; ++y) {
        uint32_t* row = s.Row(y);
        for (int x = c.L; x < c.R; ++x) BlendPixel(row[x], color, opacity);
    }
}

void FillSignedDistance(DrawingSurface& s, const ScreenRect& bounds,
                        const std::function<float(float, float)>& distance, uint32_t color, float opacity) {
    const ScreenRect c = bounds.Intersect(SurfaceRect(s));
    if (c.Empty()) return;
    for (int y = c.T; y < c.B; ++y) {
        uint32_t* row = s.Row(y);
        for (int x = c.L; x < c.R; ++x) {
            const float d = distance(static_cast<float>(x), static_cast<float>(y));
            // A pixel centre half a pixel inside the edge is fully covered, one on the edge is
            // half covered, and one half a pixel outside is not covered at all; this linear ramp
            // is the antialiasing.
            const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (cover > 0.0f) BlendPixel(row[x], color, cover * opacity);
        }
    }
}

void DrawFilledCircle(DrawingSurface& s, float cx, float cy, float r, uint32_t color, float opacity) {
    // Written as !(r > 0) so a NaN radius is rejected too.
    if (!(r > 0.0f)) return;
    const ScreenRect b = Bounds(s, cx - r, cy - r, cx + r, cy + r);
    FillSignedDistance(
        s, b, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; }, color, opacity);
}

void DrawCircleOutline(DrawingSurface& s, float cx, float cy, float r, uint32_t color, float opacity) {
    // These limits keep the lround results and the int casts in range.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.0f || r > 1.0e5f) return;
    if (std::fabs(cx) > 1.0e6f || std::fabs(cy) > 1.0e6f) return;
    const int ix = static_cast<int>(std::lround(cx));
    const int iy = static_cast<int>(std::lround(cy));
    const int ir = static_cast<int>(std::lround(r));
    auto plot = [&](int x, int y) {
        if (s.InBounds(x, y)) BlendPixel(s.Row(y)[x], color, opacity);
    };
    if (ir == 0) {
        plot(ix, iy);
        return;
    }
    // Midpoint circle; each octant's points are plotted once (the diagonals and axes
    // would otherwise be blended twice).
    int x = ir;
    int y = 0;
    int err = 1 - ir;
    // Walks one octant from (r, 0) until x passes y, mirroring each point; for r = 3 the octant's
    // points are (3,0), (3,1) and (2,2).
    while (x >= y) {
        const int pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
        for (int i = 0; i < 8; ++i) {
            bool dup = false;
            // On the axes (y = 0) and the diagonal (x = y) several mirrored points coincide; only
            // the first of each is plotted, so its opacity is applied once.
            for (int j = 0; j < i && !dup; ++j) dup = pts[j][0] == pts[i][0] && pts[j][1] == pts[i][1];
            if (!dup) plot(ix + pts[i][0], iy + pts[i][1]);
        }
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

void DrawLine(DrawingSurface& s, float x0, float y0, float x1, float y1, float thickness, uint32_t color,
              float opacity) {
    const float h = thickness * 0.5f;
    const ScreenRect b = Bounds(s, std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + h,
                                std::max(y0, y1) + h);
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    FillSignedDistance(
        s, b,
        [=](float x, float y) {
            // t projects the pixel onto the segment. Clamping t to 0..1 measures beyond the
            // segment from its nearer end, which gives the round caps. A zero-length segment draws
            // a disc of radius thickness/2 at (x0, y0).
            float t = len2 > 0.0f ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - h;
        },
        color, opacity);
}

void DrawArc(DrawingSurface& s, float cx, float cy, float radius, float thickness, float a0, float a1,
             uint32_t color, float opacity) {
    const float h = thickness * 0.5f;
    const float outer = radius + h;
    // The box spans the whole outer circle, so pixels past the arc's ends are scanned for the end
    // caps as well.
    const ScreenRect b = Bounds(s, cx - outer, cy - outer, cx + outer, cy + outer);
    const float twoPi = 6.28318530718f;
    const float span = a1 - a0;
    const float mid = a0 + span * 0.5f;
    const float ex0 = cx + radius * std::cos(a0), ey0 = cy + radius * std::sin(a0);
    const float ex1 = cx + radius * std::cos(a1), ey1 = cy + radius * std::sin(a1);
    FillSignedDistance(
        s, b,
        [=](float x, float y) {
            const float ring = std::fabs(std::hypot(x - cx, y - cy) - radius) - h;
            // A span of a full turn or more is drawn as a whole ring.
            if (span >= twoPi) return ring;
            // Angle of the point relative to the arc's middle, in -pi..pi.
            float a = std::atan2(y - cy, x - cx) - mid;
            // Wraps the offset into -pi..pi; for example, 1.5pi gives floor(1.25) = 1 and becomes
            // -0.5pi.
            a -= twoPi * std::floor((a + twoPi * 0.5f) / twoPi);
            if (std::fabs(a) <= span * 0.5f) return ring;
            // Outside the angular span, the distance is to the nearer end point's disc of radius
            // thickness/2, which rounds the ends.
            const float d0 = std::hypot(x - ex0, y - ey0) - h;
            const float d1 = std::hypot(x - ex1, y - ey1) - h;
            return std::min(d0, d1);
        },
        color, opacity);
}

void FillRoundedRect(DrawingSurface& s, const ScreenRect& r, float cr, uint32_t color, float opacity) {
    if (r.Empty()) return;
    // The shape spans the pixel squares r.L..r.R-1, so its edges lie half a pixel outside
    // the outer pixel centres.
    const float l = static_cast<float>(r.L) - 0.5f, t = static_cast<float>(r.T) - 0.5f;
    const float rr = static_cast<float>(r.R) - 0.5f, bb = static_cast<float>(r.B) - 0.5f;
    // For r.L = 0 and r.R = 10, the edges lie at -0.5 and 9.5, with half-width 5 and centre 4.5,
    // so columns 0 and 9 are fully covered.
    const float hw = (rr - l) * 0.5f, hh = (bb - t) * 0.5f;
    const float mx = l + hw, my = t + hh;
    // The corner radius is limited to half the smaller side, keeping hw - c and hh - c
    // non-negative.
    const float c = std::clamp(cr, 0.0f, std::min(hw, hh));
    // The shape lies within r, so r itself, clipped to the surface, serves as the scan box.
    FillSignedDistance(
        s, r.Intersect(SurfaceRect(s)),
        [=](float x, float y) {
            const float qx = std::fabs(x - mx) - (hw - c);
            const float qy = std::fabs(y - my) - (hh - c);
            const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
            // Rounded-box distance. Outside the inner rectangle it is the distance to that
            // rectangle minus c. Inside, it is the larger (negative) axis offset minus c.
            return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - c;
        },
        color, opacity);
}

namespace {

// Clips a copy of `from` (inside src) placed at (dx, dy) to both surfaces.
bool ClipBlit(const DrawingSurface& dst, const DrawingSurface& src, int& dx, int& dy, ScreenRect& from) {
    // Clips the source first, then clips the placed copy to the destination and shifts from by
    // what was cut; for example, from 0..10 placed at dx = -3 becomes from 3..10 at dx = 0.
    from = from.Intersect(SurfaceRect(src));
    if (from.Empty()) return false;
    ScreenRect to{dx, dy, dx + from.W(), dy + from.H()};
    const ScreenRect clipped = to.Intersect(SurfaceRect(dst));
    if (clipped.Empty()) return false;
    from = {from.L + (clipped.L - to.L), from.T + (clipped.T - to.T), from.L + (clipped.R - to.L),
            from.T + (clipped.B - to.T)};
    dx = clipped.L;
    dy = clipped.T;
    return true;
}

}  // namespace

void Blit(DrawingSurface& dst, const DrawingSurface& src, int dx, int dy, const ScreenRect& fromIn,
          const BlendSetting& blend) {
    ScreenRect from = fromIn;
    if (!ClipBlit(dst, src, dx, dy, from)) return;
    // The weight is clamped to 0..1 before any pixel is touched.
    const float w = std::clamp(blend.weight, 0.0f, 1.0f);
    for (int y = 0; y < from.H(); ++y) {
        const uint32_t* s = src.Row(from.T + y) + from.L;
        uint32_t* d = dst.Row(dy + y) + dx;
        for (int x = 0; x < from.W(); ++x) {
            const uint32_t c = s[x];
            // An opaque source pixel at full weight is stored directly, which matches what
            // BlendPixel would produce.
            if (w >= 1.0f && (c >> 24) == 255u)
                d[x] = c;
            else
                BlendPixel(d[x], c, w);
        }
    }
}

void BlitCopy(DrawingSurface& dst, const DrawingSurface& src, int dx, int dy, const ScreenRect& fromIn) {
    ScreenRect from = fromIn;
    if (!ClipBlit(dst, src, dx, dy, from)) return;
    // Rows are copied verbatim, alpha included, with no blending.
    for (int y = 0; y < from.H(); ++y)
        std::copy_n(src.Row(from.T + y) + from.L, from.W(), dst.Row(dy + y) + dx);
}

}  // namespace orlune
