#pragma once
// What a background's artwork must keep apart, recorded while the background is drawn:
// its panels' frame lines; its texts (their ink, shadow included); its switches (their
// beds); and its value boxes (the slots the value-only knobs and the mix lock write into,
// each with the box that every value its control can show takes, hovered or not).
// Faults() then lists what breaks the layout:
// - a frame line on a pixel of a text, a switch or a value box;
// - two of the texts, switches and value boxes with less than kGap clear pixels between
//   their boxes (abutting boxes read as one);
// - a value that runs out of its box.
// One per background; a Scope makes it current for as long as that background is drawn,
// so the drawing functions can report to it without being handed it.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/DrawingSurface.h"
#include "framework/graphics/ScreenRect.h"

namespace orlune {

class ArtworkCheck {
public:
    static constexpr int kGap = 1;  // clear pixels between the boxes of any two items

    ArtworkCheck(int width, int height);

    // Makes the check current, so the drawing functions report to it.
    struct Scope {
        explicit Scope(ArtworkCheck& check) { current = &check; }
        ~Scope() { current = nullptr; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    static ArtworkCheck* Current() { return current; }

    // A panel drawn with its frame line where -1.5 < distance < 0.5: inside that it covers
    // every line and all ink drawn before it.
    void Panel(ScreenRect bounds, const std::function<float(float, float)>& distance);
    // A disc drawn over the panels (the map's), hiding their lines.
    void Disc(float cx, float cy, float r);

    // A text: the pixels of `before` (a copy of the surface's bounds taken before drawing)
    // that drawing changed.
    void Text(const std::string& name, const DrawingSurface& s, ScreenRect bounds, const std::vector<uint32_t>& before);
    // A switch, by the bed drawn under it.
    void Switch(const std::string& name, ScreenRect bed);
    // A value box and the box its control's values take.
    void ValueBox(const std::string& name, ScreenRect box, ScreenRect values);

    // Every fault, one line each, in the order found; each frame-line fault once per item.
    std::vector<std::string> Faults() const;

    // The pixels of bounds (clipped to the surface) in rows, as Text's `before` takes them.
    static std::vector<uint32_t> Copy(const DrawingSurface& s, ScreenRect bounds);
    // Columns and rows of the pixels of bounds that differ from `before` (empty if none).
    static ScreenRect Changed(const DrawingSurface& s, ScreenRect bounds, const std::vector<uint32_t>& before);

private:
    struct Item {
        std::string name;
        ScreenRect box;
    };

    size_t Size() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
    // Records an item and marks its pixels (all of box, or those `keep` accepts) as its own.
    void Add(const std::string& name, ScreenRect box, const std::function<bool(int, int)>& keep);
    template <class F>
    void ForEach(ScreenRect bounds, F f);
    void FrameLineFaults(std::vector<std::string>& faults) const;
    void GapFaults(std::vector<std::string>& faults) const;

    static inline ArtworkCheck* current = nullptr;
    int width_, height_;
    std::vector<uint8_t> line_;  // 1 where a frame line shows
    std::vector<int> owner_;     // index into items_ of what is kept clear there, or -1
    std::vector<Item> items_;
    std::vector<std::pair<Item, ScreenRect>> values_;  // value boxes with their values' box
};

}  // namespace orlune
