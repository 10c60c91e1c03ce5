#pragma once
// PNG pictures to and from DrawingSurface, through libpng. Any PNG colour type is read as
// 8-bit ARGB; pictures are written as 8-bit RGBA.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/graphics/DrawingSurface.h"

namespace orlune {

class PngCodec {
public:
    // False (and `out` untouched) when the bytes are not a readable PNG or the picture is
    // larger than 16384 pixels on a side.
    static bool Decode(const uint8_t* data, size_t size, DrawingSurface& out);
    // The picture's size from its header alone; false as Decode would be.
    static bool ReadSize(const uint8_t* data, size_t size, int& width, int& height);
    static bool Encode(const DrawingSurface& s, std::vector<uint8_t>& out);
    static bool ReadFile(const std::string& path, DrawingSurface& out);
    static bool WriteFile(const std::string& path, const DrawingSurface& s);
};

}  // namespace orlune
