#pragma once
// The process-wide font cache: one Font per (face, pixel size, weight), created on first
// use and kept until the process ends, so a font pointer held by a TextStyle stays valid.
// Every face name maps to the embedded sans typeface (bold weight to its bold cut), so
// text looks the same on every machine. Safe to call from any thread.

#include <string>

#include "framework/graphics/TextStyle.h"

namespace orlune {

class Font;

class FontCache {
public:
    // Null when the size is outside 1..512 or the typeface cannot be read.
    static Font* Get(const std::string& face, int pixelSize, bool bold);
};

}  // namespace orlune
