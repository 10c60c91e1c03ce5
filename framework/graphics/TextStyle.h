#pragma once
// A text style as controls hand it to the editor: face, size in pixels, weight, colour and
// horizontal alignment. `font` caches the font the editor's font cache gave for this style
// (not owned; the cache keeps fonts for the life of the process).

#include <string>

#include "framework/graphics/ColorARGB.h"

namespace orlune {

class Font;

struct TextStyle {
    enum class Align { Near, Center, Far };
    enum class Weight { Normal, Bold };

    std::string face = "Verdana";
    int size = 12;
    ColorARGB color{255, 0, 0, 0};
    Weight weight = Weight::Normal;
    Align align = Align::Center;
    Font* font = nullptr;

    TextStyle() = default;
    TextStyle(int sizeIn, ColorARGB colorIn, Weight weightIn, Align alignIn, std::string faceIn = "Verdana")
        : face(std::move(faceIn)), size(sizeIn), color(colorIn), weight(weightIn), align(alignIn) {}
};

}  // namespace orlune
