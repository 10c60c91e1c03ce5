#pragma once
// An axis-aligned rectangle in editor pixels: left and top inclusive, right and bottom
// exclusive, x to the right and y downward.

#include <algorithm>

namespace orlune {

struct ScreenRect {
    int L = 0;
    int T = 0;
    int R = 0;
    int B = 0;

    constexpr int W() const { return R - L; }
    constexpr int H() const { return B - T; }
    constexpr bool Empty() const { return R <= L || B <= T; }
    constexpr bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr ScreenRect Intersect(const ScreenRect& o) const {
        return {std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
    }
    constexpr ScreenRect Union(const ScreenRect& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
    }
    constexpr ScreenRect Offset(int dx, int dy) const { return {L + dx, T + dy, R + dx, B + dy}; }
    constexpr bool operator==(const ScreenRect&) const = default;
};

}  // namespace orlune
