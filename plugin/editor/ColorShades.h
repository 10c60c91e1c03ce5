#pragma once
// The editor's shades of its base colours: LightenColor moves red, green and blue a
// fraction f of the way to 255, DarkenColor scales them by 1 - f; alpha is kept. Single
// precision, truncated, as the editor's colour table was derived.

#include "framework/graphics/ColorARGB.h"

namespace orlune {

inline ColorARGB& LightenColor(ColorARGB& out, const ColorARGB& c, float f) {
    auto up = [f](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) + static_cast<float>(255 - v) * f); };
    out = {c.A, up(c.R), up(c.G), up(c.B)};
    return out;
}

inline ColorARGB& DarkenColor(ColorARGB& out, const ColorARGB& c, float f) {
    const float k = 1.0f - f;
    auto down = [k](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * k); };
    out = {c.A, down(c.R), down(c.G), down(c.B)};
    return out;
}

inline ColorARGB Lightened(const ColorARGB& c, float f) {
    ColorARGB out;
    return LightenColor(out, c, f);
}

inline ColorARGB Darkened(const ColorARGB& c, float f) {
    ColorARGB out;
    return DarkenColor(out, c, f);
}

}  // namespace orlune
