#pragma once
// A picture of packed ARGB32 pixels (ColorARGB::Packed layout, not premultiplied), rows
// top to bottom. Owns its pixels; copyable. Every drawing operation of the kit clips to it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlune {

class DrawingSurface {
public:
    DrawingSurface() = default;
    DrawingSurface(int width, int height, uint32_t fill = 0) { Resize(width, height, fill); }

    void Resize(int width, int height, uint32_t fill = 0) {
        width_ = width > 0 ? width : 0;
        height_ = height > 0 ? height : 0;
        pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool InBounds(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    const uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }
    // Out-of-range reads give 0 and out-of-range writes are ignored.
    uint32_t Pixel(int x, int y) const { return InBounds(x, y) ? Row(y)[x] : 0u; }
    void SetPixel(int x, int y, uint32_t c) {
        if (InBounds(x, y)) Row(y)[x] = c;
    }
    void Fill(uint32_t c) { pixels_.assign(pixels_.size(), c); }

    std::vector<uint32_t>& Pixels() { return pixels_; }
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace orlune
