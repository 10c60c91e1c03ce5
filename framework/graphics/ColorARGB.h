#pragma once
// A colour as four 0..255 components. Handed to the drawing kit it is packed into one
// 32-bit word, alpha << 24 | red << 16 | green << 8 | blue (the surface's pixel format).

#include <cstdint>

namespace orlune {

struct ColorARGB {
    int32_t A = 255;
    int32_t R = 0;
    int32_t G = 0;
    int32_t B = 0;

    constexpr uint32_t Packed() const {
        return (static_cast<uint32_t>(A & 255) << 24) | (static_cast<uint32_t>(R & 255) << 16) |
               (static_cast<uint32_t>(G & 255) << 8) | static_cast<uint32_t>(B & 255);
    }
    static constexpr ColorARGB FromPacked(uint32_t c) {
        return {static_cast<int32_t>(c >> 24), static_cast<int32_t>((c >> 16) & 255),
                static_cast<int32_t>((c >> 8) & 255), static_cast<int32_t>(c & 255)};
    }
    constexpr bool operator==(const ColorARGB&) const = default;
};

}  // namespace orlune
