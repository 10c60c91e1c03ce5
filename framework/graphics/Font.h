#pragma once
// One typeface at one pixel size, rendered through FreeType with greyscale antialiasing.
// Glyphs are rendered once and kept. A font may be shared between editors on different
// threads: every operation takes the font's own lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/graphics/DrawingSurface.h"
#include "framework/graphics/ScreenRect.h"

namespace orlune {

class Font {
public:
    enum Flags : int { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

    // `data` must outlive the font (the embedded typefaces do). Null when FreeType cannot
    // read the typeface.
    static std::unique_ptr<Font> Create(const uint8_t* data, size_t size, int pixelSize);
    // Creates the shared FreeType library now (it outlives every font made after this).
    static void PrepareLibrary();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int PixelSize() const { return pixelSize_; }
    int Ascent() const { return ascent_; }
    int LineHeight() const { return lineHeight_; }

    // Width in pixels of the UTF-8 text on one line.
    int MeasureWidth(const std::string& text);
    // Draws the text on one line from the rectangle's top edge, aligned horizontally as the
    // flags say, in the given colour; not clipped to the rectangle (only to the surface).
    void DrawString(DrawingSurface& s, const std::string& text, const ScreenRect& r, int flags,
                    uint32_t packedArgb);

private:
    struct Glyph {
        int width = 0, height = 0, left = 0, top = 0, advance = 0;
        std::vector<uint8_t> coverage;
    };
    struct Impl;

    Font() = default;
    const Glyph& GlyphFor(uint32_t codepoint);
    int WidthLocked(const std::vector<uint32_t>& codes);
    void DrawLocked(DrawingSurface& s, const std::string& text, const ScreenRect& r, int flags, uint32_t color);

    std::unique_ptr<Impl> impl_;
    int pixelSize_ = 0;
    int ascent_ = 0;
    int lineHeight_ = 0;
    std::map<uint32_t, Glyph> glyphs_;
    std::mutex lock_;
};

// The typefaces compiled into the program, standing in for every face name an editor asks
// for: DejaVu Sans and DejaVu Sans Bold.
struct EmbeddedTypeface {
    const uint8_t* data;
    size_t size;
};
EmbeddedTypeface EmbeddedSans();
EmbeddedTypeface EmbeddedSansBold();

}  // namespace orlune
