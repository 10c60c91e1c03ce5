/*
 * Moves PNG data between memory, files and DrawingSurface through libpng's simplified png_image
 * API. Reading starts from memory to get the header, checks the size limit, then finishes into a
 * new surface that replaces out only on success. Writing first asks libpng for the encoded size,
 * then encodes into a buffer of that size. The file functions just load or save the whole byte
 * stream around Decode and Encode.
 */
#include "framework/graphics/PngCodec.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace orlune {

namespace {

// Packed ARGB words on a little-endian machine are the bytes B, G, R, A.
static_assert(PNG_FORMAT_BGRA == (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_BGR));
// The limit applies to each side and keeps the width and height casts to int in range.
constexpr int kMaxSide = 16384;

}  // namespace

bool PngCodec::ReadSize(const uint8_t* data, size_t size, int& width, int& height) {
    if (data == nullptr || size == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    const bool ok = image.width > 0 && image.height > 0 && image.width <= kMaxSide && image.height <= kMaxSide;
    if (ok) {
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
    }
    // A successful begin-read holds libpng state that must be freed even when only the header was
    // wanted.
    png_image_free(&image);
    return ok;
}

bool PngCodec::Decode(const uint8_t* data, size_t size, DrawingSurface& out) {
    if (data == nullptr || size == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    // Asking for BGRA makes libpng convert any colour type and bit depth to 8-bit channels in the
    // surface's byte order.
    image.format = PNG_FORMAT_BGRA;
    DrawingSurface s(static_cast<int>(image.width), static_cast<int>(image.height));
    // A zero row stride tells libpng that rows are packed tightly, width pixels each, one after
    // another in the surface's pixel vector.
    if (!png_image_finish_read(&image, nullptr, s.Pixels().data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // out changes only here, so a failed decode leaves it as it was.
    out = std::move(s);
    return true;
}

bool PngCodec::Encode(const DrawingSurface& s, std::vector<uint8_t>& out) {
    if (s.Width() <= 0 || s.Height() <= 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.Width());
    image.height = static_cast<png_uint_32>(s.Height());
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t bytes = 0;
    // With a null buffer the first call only stores the needed byte count; the second call writes
    // into a buffer of that size and sets bytes to the exact length.
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, s.Pixels().data(), 0, nullptr)) return false;
    out.resize(bytes);
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, s.Pixels().data(), 0, nullptr)) return false;
    out.resize(bytes);
    return true;
}

bool PngCodec::ReadFile(const std::string& path, DrawingSurface& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    // Reads the whole file into memory; an empty file reaches Decode with size 0 and fails there.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return Decode(bytes.data(), bytes.size(), out);
}

bool PngCodec::WriteFile(const std::string& path, const DrawingSurface& s) {
    std::vector<uint8_t> bytes;
    if (!Encode(s, bytes)) return false;
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace orlune
