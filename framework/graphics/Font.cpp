/*
 * Loads a font from memory with FreeType at one pixel size, rasterises glyphs on demand into 8-bit
 * coverage maps cached per code point, and measures or draws UTF-8 text with them. The shared
 * library, and each face's creation and release, run under LibraryLock. A font's glyph cache and
 * glyph slot are used under its own lock_, which MeasureWidth and DrawString take before calling
 * the Locked helpers. Drawing decodes the text, measures it for alignment, then blends each glyph
 * from a baseline at the rectangle's top plus the ascent.
 */
#include "framework/graphics/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "framework/graphics/DrawingKit.h"

namespace orlune {

namespace {

// One FreeType library for the process; faces are created and destroyed under its lock.
std::mutex& LibraryLock() {
    static std::mutex m;
    return m;
}

// Created on first use and released when the program (or the plug-in library) is
// unloaded. Fonts are released before it: FontCache prepares the library before its own
// table exists, so the table is destroyed first.
struct LibraryHolder {
    FT_Library lib = nullptr;
    LibraryHolder() {
        // A failed init leaves lib null, and every later Create then returns null.
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~LibraryHolder() {
        if (lib != nullptr) FT_Done_FreeType(lib);
    }
};

FT_Library Library() {
    static LibraryHolder holder;
    return holder.lib;
}

std::vector<uint32_t> DecodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes: 0xxxxxxx has 0, 110xxxxx has 1,
        // 1110xxxx has 2 and 11110xxx has 3; any other lead byte is invalid.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A bad lead byte, or a sequence cut off by the end of the string, becomes U+FFFD, and
        // decoding resumes at the next byte.
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // For example, C3 A9 gives extra 1 and cp = 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 =
        // 0xE9.
        uint32_t cp = extra == 0 ? c : (c & (0x3Fu >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (n & 0x3Fu);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // On a bad continuation byte only the lead byte is consumed, so the following bytes are
        // decoded afresh.
        i += ok ? static_cast<size_t>(extra) + 1 : 1;
    }
    return out;
}

}  // namespace

void Font::PrepareLibrary() {
    std::lock_guard<std::mutex> g(LibraryLock());
    Library();
}

struct Font::Impl {
    FT_Face face = nullptr;
};

std::unique_ptr<Font> Font::Create(const uint8_t* data, size_t size, int pixelSize) {
    if (data == nullptr || size == 0 || pixelSize <= 0 || pixelSize > 512) return nullptr;
    std::unique_ptr<Font> f(new Font());
    f->impl_ = std::make_unique<Impl>();
    {
        std::lock_guard<std::mutex> g(LibraryLock());
        FT_Library lib = Library();
        if (lib == nullptr) return nullptr;
        // FreeType reads the face from data in place, so the buffer must outlive the Font.
        if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), 0, &f->impl_->face) != 0) {
            f->impl_->face = nullptr;
            return nullptr;
        }
        // Returning here destroys f after the guard is released, so ~Font can take the lock again
        // to release the face.
        if (FT_Set_Pixel_Sizes(f->impl_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return nullptr;
    }
    f->pixelSize_ = pixelSize;
    const FT_Size_Metrics& m = f->impl_->face->size->metrics;
    // Metrics are 26.6 fixed point, and adding 63 before the shift rounds up to whole pixels; for
    // example, 800 (12.5 px) becomes 13.
    f->ascent_ = static_cast<int>((m.ascender + 63) >> 6);
    f->lineHeight_ = static_cast<int>((m.height + 63) >> 6);
    return f;
}

Font::~Font() {
    if (impl_ && impl_->face != nullptr) {
        std::lock_guard<std::mutex> g(LibraryLock());
        FT_Done_Face(impl_->face);
    }
}

const Font::Glyph& Font::GlyphFor(uint32_t codepoint) {
    auto it = glyphs_.find(codepoint);
    if (it != glyphs_.end()) return it->second;
    Glyph glyph;
    FT_Face face = impl_->face;
    FT_UInt index = FT_Get_Char_Index(face, codepoint);
    // A code point the face lacks is drawn as '?'; if '?' is missing too, glyph index 0 is loaded.
    if (index == 0 && codepoint != '?') index = FT_Get_Char_Index(face, '?');
    // On a load or render failure the default glyph is cached anyway, so the failure is not
    // retried.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        glyph.width = static_cast<int>(bm.width);
        glyph.height = static_cast<int>(bm.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // Adding 32 before the shift rounds the advance to the nearest pixel.
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
        for (int y = 0; y < glyph.height; ++y) {
            // Rows are stepped by the bitmap's pitch, since rows may be padded beyond width; the
            // cached copy is packed to width bytes per row.
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            std::copy_n(src, glyph.width, glyph.coverage.data() + static_cast<size_t>(y) * glyph.width);
        }
    }
    return glyphs_.emplace(codepoint, std::move(glyph)).first->second;
}

// Callers hold lock_, because GlyphFor fills the shared cache.
int Font::WidthLocked(const std::vector<uint32_t>& codes) {
    int w = 0;
    for (uint32_t c : codes) w += GlyphFor(c).advance;
    return w;
}

int Font::MeasureWidth(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    return WidthLocked(DecodeUtf8(text));
}

void Font::DrawString(DrawingSurface& s, const std::string& text, const ScreenRect& r, int flags,
                      uint32_t packedArgb) {
    std::lock_guard<std::mutex> g(lock_);
    DrawLocked(s, text, r, flags, packedArgb);
}

void Font::DrawLocked(DrawingSurface& s, const std::string& text, const ScreenRect& r, int flags,
                      uint32_t color) {
    const std::vector<uint32_t> codes = DecodeUtf8(text);
    if (codes.empty()) return;
    const int width = WidthLocked(codes);
    int x = r.L;
    if (flags & AlignCenter)
        x = r.L + (r.W() - width) / 2;
    else if (flags & AlignRight)
        x = r.R - width;
    const int baseline = r.T + ascent_;
    const float alpha = static_cast<float>(color >> 24) / 255.0f;
    for (uint32_t c : codes) {
        const Glyph& gl = GlyphFor(c);
        const int gx = x + gl.left;
        const int gy = baseline - gl.top;
        for (int y = 0; y < gl.height; ++y) {
            const int py = gy + y;
            if (py < 0 || py >= s.Height()) continue;
            uint32_t* row = s.Row(py);
            const uint8_t* cov = gl.coverage.data() + static_cast<size_t>(y) * gl.width;
            for (int k = 0; k < gl.width; ++k) {
                const int px = gx + k;
                if (px < 0 || px >= s.Width() || cov[k] == 0) continue;
                // The colour is passed opaque and its alpha folded into the coverage, so alpha is
                // applied once per pixel.
                BlendPixel(row[px], color | 0xFF000000u, alpha * static_cast<float>(cov[k]) / 255.0f);
            }
        }
        x += gl.advance;
    }
}

}  // namespace orlune
