/*
 * Keeps two per-pixel layers the size of the background: line_ marks where a frame line shows, and
 * owner_ names the item that must stay clear there. Calls must follow the drawing order. A later
 * Panel takes ownership away from earlier items inside it, a Disc clears lines, and a later item
 * takes over its pixels. Items and value boxes are also kept in lists, so Faults can report
 * per-pixel crossings first, then gaps between boxes and overflowing values.
 */
#include "tools/imagegen/ArtworkCheck.h"

#include <cmath>
#include <set>

namespace orlune {

namespace {

std::string Describe(const ScreenRect& r) {
    return "(" + std::to_string(r.L) + ", " + std::to_string(r.T) + ", " + std::to_string(r.R) + ", " +
           std::to_string(r.B) + ")";
}

// Boxes are half-open, so growing by one finds neighbours within one pixel.
ScreenRect Grown(const ScreenRect& r, int by) { return {r.L - by, r.T - by, r.R + by, r.B + by}; }

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
    return inner.L >= outer.L && inner.T >= outer.T && inner.R <= outer.R && inner.B <= outer.B;
}

}  // namespace

ArtworkCheck::ArtworkCheck(int width, int height)
    : width_(width), height_(height), line_(Size(), 0), owner_(Size(), -1) {}

template <class F>
void ArtworkCheck::ForEach(ScreenRect bounds, F f) {
    bounds = bounds.Intersect({0, 0, width_, height_});
    for (int y = bounds.T; y < bounds.B; ++y)
        for (int x = bounds.L; x < bounds.R; ++x) f(x, y, static_cast<size_t>(y) * static_cast<size_t>(width_) + x);
}

void ArtworkCheck::Panel(ScreenRect bounds, const std::function<float(float, float)>& distance) {
    ForEach(bounds, [&](int x, int y, size_t i) {
        const float d = distance(float(x), float(y));
        // At 0.5 or beyond, the pixel is outside the panel and is left as it was.
        if (d >= 0.5f) return;
        // Deeper inside than -1.5, the panel covers any earlier line, so the mark is cleared.
        line_[i] = d > -1.5f;
        owner_[i] = -1;
    });
}

void ArtworkCheck::Disc(float cx, float cy, float r) {
    // The box is widened by one pixel on the top-left and two on the bottom-right, to cover
    // truncation by int().
    ForEach({int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 2, int(cy + r) + 2}, [&](int x, int y, size_t i) {
        if (std::hypot(float(x) - cx, float(y) - cy) < r - 0.5f) line_[i] = 0;
    });
}

void ArtworkCheck::Add(const std::string& name, ScreenRect box, const std::function<bool(int, int)>& keep) {
    items_.push_back({name, box});
    const int owner = static_cast<int>(items_.size() - 1);
    ForEach(box, [&](int x, int y, size_t i) {
        // A null keep claims the whole box.
        if (!keep || keep(x, y)) owner_[i] = owner;
    });
}

void ArtworkCheck::Text(const std::string& name, const DrawingSurface& s, ScreenRect bounds,
                        const std::vector<uint32_t>& before) {
    const ScreenRect ink = Changed(s, bounds, before);
    if (ink.Empty()) return;
    // Clipped the same way Copy clipped, so the indices into before line up.
    bounds = bounds.Intersect({0, 0, s.Width(), s.Height()});
    Add(name, ink, [&](int x, int y) {
        // Indexes before row by row at the clipped width: with bounds L = 10, T = 20 and width 5,
        // pixel (12, 21) is entry 7.
        return before[static_cast<size_t>(y - bounds.T) * static_cast<size_t>(bounds.W()) + (x - bounds.L)] !=
               s.Row(y)[x];
    });
}

void ArtworkCheck::Switch(const std::string& name, ScreenRect bed) { Add(name, bed, nullptr); }

void ArtworkCheck::ValueBox(const std::string& name, ScreenRect box, ScreenRect values) {
    Add(name, box, nullptr);
    values_.push_back({{name, box}, values});
}

void ArtworkCheck::FrameLineFaults(std::vector<std::string>& faults) const {
    std::set<int> reported;
    for (size_t i = 0; i < Size(); ++i) {
        // The set reports each item once, at its first crossed pixel in row order.
        if (!line_[i] || owner_[i] < 0 || !reported.insert(owner_[i]).second) continue;
        faults.push_back("a frame line crosses \"" + items_[static_cast<size_t>(owner_[i])].name + "\" at (" +
                         std::to_string(i % static_cast<size_t>(width_)) + ", " +
                         std::to_string(i / static_cast<size_t>(width_)) + ")");
    }
}

void ArtworkCheck::GapFaults(std::vector<std::string>& faults) const {
    for (size_t a = 0; a < items_.size(); ++a)
        for (size_t b = a + 1; b < items_.size(); ++b) {
            const Item &p = items_[a], &q = items_[b];
            // With kGap 1, p.R = 10 and q.L = 10 is a fault; q.L = 11 leaves one clear column and
            // passes.
            if (Grown(p.box, kGap).Intersect(q.box).Empty()) continue;
            faults.push_back("\"" + p.name + "\" " + Describe(p.box) + " and \"" + q.name + "\" " + Describe(q.box) +
                             " touch or overlap: keep at least " + std::to_string(kGap) + " clear pixel between them");
        }
    // Inside counts shared edges as inside, so the values may reach the edge of their box.
    for (const auto& [box, values] : values_)
        if (!Inside(values, box.box))
            faults.push_back("the values of \"" + box.name + "\" " + Describe(values) + " run out of its box " +
                             Describe(box.box));
}

std::vector<std::string> ArtworkCheck::Faults() const {
    std::vector<std::string> faults;
    FrameLineFaults(faults);
    GapFaults(faults);
    return faults;
}

std::vector<uint32_t> ArtworkCheck::Copy(const DrawingSurface& s, ScreenRect bounds) {
    std::vector<uint32_t> pixels;
    bounds = bounds.Intersect({0, 0, s.Width(), s.Height()});
    // Rows are appended back to back at the clipped width, which is the layout Changed reads.
    for (int y = bounds.T; y < bounds.B; ++y) pixels.insert(pixels.end(), s.Row(y) + bounds.L, s.Row(y) + bounds.R);
    return pixels;
}

ScreenRect ArtworkCheck::Changed(const DrawingSurface& s, ScreenRect bounds, const std::vector<uint32_t>& before) {
    bounds = bounds.Intersect({0, 0, s.Width(), s.Height()});
    ScreenRect changed{};
    size_t k = 0;
    for (int y = bounds.T; y < bounds.B; ++y)
        for (int x = bounds.L; x < bounds.R; ++x)
            if (before[k++] != s.Row(y)[x]) changed = changed.Union({x, y, x + 1, y + 1});
    return changed;
}

}  // namespace orlune
