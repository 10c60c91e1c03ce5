/*
 * Copies ARGB surfaces into an XImage that wraps a buffer owned by the canvas, then puts that
 * image on a drawable. The constructor derives each colour channel's bit position from the
 * visual's masks. Put resizes the image when the surface size changes, then either copies the
 * pixels straight through or repacks each one before XPutImage sends them.
 */
#include "framework/graphics/X11Canvas.h"

#include <X11/Xutil.h>

namespace orlune {

namespace {

// Counts trailing zero bits: a mask of 0xFF00 gives 8, and a zero mask gives 0.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1ul) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

X11Canvas::X11Canvas(Display* display, Visual* visual, int depth) : display_(display), visual_(visual), depth_(depth) {
    redShift_ = ShiftOf(visual->red_mask);
    greenShift_ = ShiftOf(visual->green_mask);
    blueShift_ = ShiftOf(visual->blue_mask);
    // Direct means the visual keeps red, green and blue exactly where ARGB words already have
    // them, so the pixels need no repacking.
    direct_ = visual->red_mask == 0xFF0000ul && visual->green_mask == 0xFF00ul && visual->blue_mask == 0xFFul;
}

X11Canvas::~X11Canvas() {
    if (image_ != nullptr) {
        // XDestroyImage would free the data pointer; clearing it leaves the buffer to the vector.
        image_->data = nullptr;  // the buffer is ours
        XDestroyImage(image_);
    }
}

void X11Canvas::Resize(int w, int h) {
    // The same size keeps the existing image and buffer.
    if (image_ != nullptr && image_->width == w && image_->height == h) return;
    if (image_ != nullptr) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    buffer_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
    // 32 bits per pixel and rows of w * 4 bytes match the uint32_t buffer laid out row after row.
    image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                          reinterpret_cast<char*>(buffer_.data()), static_cast<unsigned>(w),
                          static_cast<unsigned>(h), 32, w * 4);
}

void X11Canvas::Put(Drawable d, GC gc, const DrawingSurface& s) {
    if (s.Width() <= 0 || s.Height() <= 0) return;
    Resize(s.Width(), s.Height());
    if (image_ == nullptr) return;
    const std::vector<uint32_t>& px = s.Pixels();
    // The straight copy needs the image to store its bytes least significant first; the top byte,
    // alpha, is cleared.
    if (direct_ && image_->byte_order == LSBFirst) {
        for (size_t i = 0; i < px.size(); ++i) buffer_[i] = px[i] & 0x00FFFFFFu;
    } else {
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) {
                const uint32_t c = s.Row(y)[x];
                // Example: red 0x12 with redShift_ 16 lands in bits 16 to 23, giving 0x120000.
                const unsigned long v = (static_cast<unsigned long>((c >> 16) & 255u) << redShift_) |
                                        (static_cast<unsigned long>((c >> 8) & 255u) << greenShift_) |
                                        (static_cast<unsigned long>(c & 255u) << blueShift_);
                XPutPixel(image_, x, y, v);
            }
    }
    XPutImage(display_, d, gc, image_, 0, 0, 0, 0, static_cast<unsigned>(s.Width()),
              static_cast<unsigned>(s.Height()));
}

}  // namespace orlune
