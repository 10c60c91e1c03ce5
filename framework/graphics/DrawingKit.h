#pragma once
// The drawing kit: fills, discs, rings, lines and blits on a DrawingSurface. Every
// operation clips to the surface (and to an optional clip rectangle), so any coordinates
// are safe. Colours are packed ARGB; "blended" means weighted by the colour's alpha times
// the opacity, over what the surface holds. Pixel (x, y) is the unit square whose centre
// is the point (x, y).

#include <cstdint>
#include <functional>

#include "framework/graphics/DrawingSurface.h"
#include "framework/graphics/ScreenRect.h"

namespace orlune {

// How a bitmap is blended onto the surface: method 0 is "over" by the source alpha;
// weight scales the source alpha.
struct BlendSetting {
    int method = 0;
    float weight = 1.0f;
};

// Blends one colour over one pixel with the given extra coverage 0..1.
void BlendPixel(uint32_t& dst, uint32_t color, float coverage);

void FillRect(DrawingSurface& s, const ScreenRect& r, uint32_t color, float opacity = 1.0f);

// Antialiased filled disc.
void DrawFilledCircle(DrawingSurface& s, float cx, float cy, float r, uint32_t color, float opacity = 1.0f);

// One-pixel circle outline, not antialiased (midpoint circle of the rounded radius).
void DrawCircleOutline(DrawingSurface& s, float cx, float cy, float r, uint32_t color, float opacity = 1.0f);

// Antialiased coverage of any shape given by a signed distance (pixels, negative inside),
// evaluated at pixel centres inside `bounds`. The building block of the shapes below.
void FillSignedDistance(DrawingSurface& s, const ScreenRect& bounds,
                        const std::function<float(float x, float y)>& distance, uint32_t color,
                        float opacity = 1.0f);

// Antialiased thick line segment with round caps.
void DrawLine(DrawingSurface& s, float x0, float y0, float x1, float y1, float thickness, uint32_t color,
              float opacity = 1.0f);

// Antialiased ring segment between radius - thickness/2 and radius + thickness/2, from angle
// a0 to a1 (radians from +x toward +y, a1 > a0), with round ends.
void DrawArc(DrawingSurface& s, float cx, float cy, float radius, float thickness, float a0, float a1,
             uint32_t color, float opacity = 1.0f);

// Antialiased rectangle with rounded corners (r.L..r.R by r.T..r.B, corner radius cr).
void FillRoundedRect(DrawingSurface& s, const ScreenRect& r, float cr, uint32_t color, float opacity = 1.0f);

// Copies `src` part `from` to (dx, dy) blended by its alpha times blend.weight.
void Blit(DrawingSurface& dst, const DrawingSurface& src, int dx, int dy, const ScreenRect& from,
          const BlendSetting& blend = {});

// Copies `src` part `from` to (dx, dy) replacing the destination pixels.
void BlitCopy(DrawingSurface& dst, const DrawingSurface& src, int dx, int dy, const ScreenRect& from);

}  // namespace orlune
