/*
 * Draws the source map and turns presses, wheel steps and drags into source selection, mute
 * toggles and azimuth and distance changes. The constructor copies the starting directions,
 * distances and mutes into atomic entries that the Set* methods later overwrite from any thread,
 * each store followed by a redraw request. Paint rotates every direction by the head quaternion,
 * projects it onto the screen and caches positions and dot radii. NumberBox, MouseDown and
 * MouseDrag read that cache, so hit tests follow the last paint. The selection is this control's
 * own value; a source is changed only through the knobs and switches it was handed.
 */
#include "plugin/editor/IFarNearControl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "plugin/editor/ColorShades.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"

namespace orlune {

namespace {

constexpr float kPi = 3.14159265358979f;

// Source i of n gets an evenly spaced hue at half saturation, bright.
ColorARGB SourceColourFor(int i, int n) {
    // Hue sextant h runs 0..6 and x ramps 0..0.5..0 within each sextant, so every channel stays in
    // 0..0.5. For example, i = 1 and n = 4 give 90 degrees, h = 1.5 and x = 0.25, so case 1 yields
    // (0.25, 0.5, 0).
    const float deg = static_cast<float>(i) / static_cast<float>(n) * 360.0f;
    const auto h = static_cast<float>(std::fmod(static_cast<double>(deg) / 60.0, 6.0));
    const auto x = static_cast<float>((1.0 - std::fabs(std::fmod(static_cast<double>(h), 2.0) - 1.0)) / 2.0);
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = 0.5f, g = x, b = 0; break;
        case 1: r = x, g = 0.5f, b = 0; break;
        case 2: r = 0, g = 0.5f, b = x; break;
        case 3: r = 0, g = x, b = 0.5f; break;
        case 4: r = x, g = 0, b = 0.5f; break;
        default: r = 0.5f, g = 0, b = x; break;
    }
    // Maps a channel from 0..0.5 to 127..255, truncated, which keeps every colour light. The
    // example above becomes (191, 255, 127).
    auto c = [](float v) { return static_cast<int32_t>((v + 0.5f) * 255.0f); };
    return {255, c(r), c(g), c(b)};
}

}  // namespace

// The source count comes from directions alone. With the editor's inner 18, outer 100 and 3 m,
// pixelsPerMetre_ is 82 / 3, about 27.3, so a 3 m source lands on the outer ring.
IFarNearControl::IFarNearControl(EditorDelegate* plug, const ScreenRect& rect, int paramIdx, double centreX,
                                 double centreY, double innerRadius, double outerRadius,
                                 const std::vector<Point3>& directions, const std::vector<float>& distances,
                                 const std::vector<bool>& mutes, float largestDistance,
                                 std::vector<ICircleKnobMultiControlText*> azimuthKnobs,
                                 std::vector<ICircleKnobMultiControlText*> elevationKnobs,
                                 std::vector<ICircleKnobMultiControlText*> distanceKnobs,
                                 std::vector<IControl*> muteSwitches)
    : IControl(plug, rect, paramIdx),
      cx_(centreX),
      cy_(centreY),
      inner_(innerRadius),
      outer_(outerRadius),
      n_(static_cast<int>(directions.size())),
      entries_(directions.size()),
      pixelsPerMetre_(static_cast<float>((outerRadius - innerRadius) / largestDistance)),
      azimuthKnobs_(std::move(azimuthKnobs)),
      elevationKnobs_(std::move(elevationKnobs)),
      distanceKnobs_(std::move(distanceKnobs)),
      muteSwitches_(std::move(muteSwitches)) {
    // Starts from zero head angles until the parameter handler sends the real ones.
    SetOrientation({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < n_; ++i) {
        const auto k = static_cast<size_t>(i);
        SetSourceDirection(i, directions[k]);
        // A distances or mutes list shorter than directions leaves the rest at 0 m and unmuted.
        entries_[k].distance.store(k < distances.size() ? distances[k] : 0.0f);
        entries_[k].muted.store(k < mutes.size() && mutes[k]);
        colours_.push_back(SourceColourFor(i, n_));
    }
    // Controls missing from the lists are treated as absent, never read past the end.
    azimuthKnobs_.resize(static_cast<size_t>(n_), nullptr);
    elevationKnobs_.resize(static_cast<size_t>(n_), nullptr);
    distanceKnobs_.resize(static_cast<size_t>(n_), nullptr);
    muteSwitches_.resize(static_cast<size_t>(n_), nullptr);
    // The paint caches are sized once here, so Paint and the mouse handlers index them without
    // growing them.
    view_.assign(static_cast<size_t>(n_), Point3{});
    screenX_.assign(static_cast<size_t>(n_), 0.0);
    screenY_.assign(static_cast<size_t>(n_), 0.0);
    dotRadius_.assign(static_cast<size_t>(n_), 0.0);
    RequestOneMoreRedraw();
}

void IFarNearControl::SetOrientation(const Point3& angles) {
    const Quaternion q = Quaternion::FromEuler(angles);
    // The four components are separate atomics, so a paint running at the same time may read some
    // old and some new.
    orientation_[0].store(q.w);
    orientation_[1].store(q.x);
    orientation_[2].store(q.y);
    orientation_[3].store(q.z);
    RequestOneMoreRedraw();
}

Quaternion IFarNearControl::Orientation() const {
    return {orientation_[0].load(), orientation_[1].load(), orientation_[2].load(), orientation_[3].load()};
}

void IFarNearControl::SetSourceDirection(int source, const Point3& d) {
    // Out-of-range sources are ignored, because the parameter handler may call with any index.
    if (source < 0 || source >= n_) return;
    Entry& e = entries_[static_cast<size_t>(source)];
    e.x.store(d.x);
    e.y.store(d.y);
    e.z.store(d.z);
    RequestOneMoreRedraw();
}

// Unlike the setters, this has no range check, so callers keep i in 0..n-1.
Point3 IFarNearControl::SourceDirection(int i) const {
    const Entry& e = entries_[static_cast<size_t>(i)];
    return {e.x.load(), e.y.load(), e.z.load()};
}

void IFarNearControl::SetSourceDistance(int source, float distance) {
    if (source < 0 || source >= n_) return;
    entries_[static_cast<size_t>(source)].distance.store(distance);
    RequestOneMoreRedraw();
}

void IFarNearControl::SetSourceMuted(int source, bool muted) {
    if (source < 0 || source >= n_) return;
    entries_[static_cast<size_t>(source)].muted.store(muted);
    RequestOneMoreRedraw();
}

int IFarNearControl::Selected() const {
    if (n_ < 2) return 0;
    // With n = 9, a value of 0.5 gives 4 and a value of 1 gives 8. The modulo and the wrap keep
    // any value inside 0..n-1.
    const long i = std::lround((n_ - 1) * Value()) % n_;
    return static_cast<int>(i < 0 ? i + n_ : i);
}

bool IFarNearControl::Paint(IGraphics& g) {
    if (n_ < 1) return true;
    const Quaternion q = Orientation();
    DrawingSurface& s = g.Surface();
    // Positions.
    for (int i = 0; i < n_; ++i) {
        const auto k = static_cast<size_t>(i);
        const Point3 v = Quaternion::Rotate(q, SourceDirection(i));
        view_[k] = v;
        const float d = SourceDistance(i);
        // Distance in metres becomes pixels beyond the inner ring, so a source at 0 m sits on the
        // inner ring rather than on the listener.
        const double rho = inner_ + static_cast<double>(d * pixelsPerMetre_);
        // The view's x axis (front) points up the screen and its y axis points right.
        screenX_[k] = cx_ + rho * v.y;
        screenY_[k] = cy_ - rho * v.x;
        const auto e = static_cast<float>(static_cast<double>(v.z) * d / 3.0);
        // Height scales the dot: 6 px at z = 0, 12 px for a source 3 m straight above, 3 px for
        // one 3 m straight below. The result is truncated to whole pixels.
        dotRadius_[k] = static_cast<double>(static_cast<int>(6.0f * std::pow(2.0f, e)));
    }
    const int selected = Selected();
    for (int i = 0; i < n_; ++i) {
        const auto k = static_cast<size_t>(i);
        const ColorARGB c = colours_[k];
        const float sx = static_cast<float>(screenX_[k]), sy = static_cast<float>(screenY_[k]);
        const float r = static_cast<float>(dotRadius_[k]);
        if (selected == i) DrawCircleOutline(s, sx, sy, r + 3.0f, c.Packed());
        // Sources below the listener fade up to halfway toward a pale blue grey (at z = -1, f =
        // 0.5). Sources level or above keep their colour.
        const float f = view_[k].z < 0.0f ? -view_[k].z / 2.0f : 0.0f;
        const ColorARGB shaded{static_cast<int32_t>(c.A * (1 - f) + 255 * f), static_cast<int32_t>(c.R * (1 - f) + 158 * f),
                               static_cast<int32_t>(c.G * (1 - f) + 192 * f),
                               static_cast<int32_t>(c.B * (1 - f) + 216 * f)};
        // A muted source is only an outline. A filled dot is drawn at the truncated centre.
        if (SourceMuted(i))
            DrawCircleOutline(s, sx, sy, r, shaded.Packed());
        else
            DrawFilledCircle(s, static_cast<float>(static_cast<int>(sx)), static_cast<float>(static_cast<int>(sy)), r,
                             shaded.Packed());
        TextStyle t = style_;
        t.size = 16;
        t.color = Lightened(c, 0.66f);
        t.font = nullptr;
        // NumberBox reads the position this same paint just stored.
        g.DrawTextInRect(t, std::to_string(i + 1), NumberBox(i));
    }
    // Drawn last so the labels sit over any dot.
    DrawAxisLabels(g, q);
    return true;
}

// "X" and "Y" where the head's axes meet the 3 m ring, drawn over any marker there with a
// dark shadow, so that they read over every source colour.
void IFarNearControl::DrawAxisLabels(IGraphics& g, const Quaternion& q) const {
    const struct {
        Point3 v;
        const char* text;
        ColorARGB colour;
    } labels[] = {{Quaternion::Rotate(q, {1.0f, 0.0f, 0.0f}), "X", {255, 255, 192, 192}},
                  {Quaternion::Rotate(q, {0.0f, 1.0f, 0.0f}), "Y", {255, 192, 192, 255}}};
    for (const auto& l : labels) {
        // Uses the same projection as the dots, at the outer radius.
        const int px = static_cast<int>(cx_ + l.v.y * outer_), py = static_cast<int>(cy_ - l.v.x * outer_);
        TextStyle t = style_;
        t.size = 12;
        t.weight = TextStyle::Weight::Bold;
        t.font = nullptr;
        t.color = {255, 10, 11, 14};
        // The shadow box is one pixel right and down. It is drawn first so the coloured letter
        // covers all of it but its offset edge.
        g.DrawTextInRect(t, l.text, {px - 9, py - 4, px + 11, py + 6});
        t.color = l.colour;
        g.DrawTextInRect(t, l.text, {px - 10, py - 5, px + 10, py + 5});
    }
}

// Above right of the dot; where that box would reach past the 3 m ring, on the dot's inner
// side instead, toward the listener and clear of the selection ring.
ScreenRect IFarNearControl::NumberBox(int i) const {
    const auto k = static_cast<size_t>(i);
    const double sx = screenX_[k], sy = screenY_[k];
    // A 20 x 20 box whose lower left corner is the dot's centre.
    const ScreenRect above{static_cast<int>(sx), static_cast<int>(sy - 20), static_cast<int>(sx + 20),
                           static_cast<int>(sy)};
    const auto inside = [&](double x, double y) { return std::hypot(x - cx_, y - cy_) <= outer_; };
    // The box is kept only when all four corners lie within the outer ring.
    if (inside(above.L, above.T) && inside(above.R, above.T) && inside(above.L, above.B) && inside(above.R, above.B))
        return above;
    // Otherwise a 20 x 20 box is centred dot radius plus 13 px from the dot toward the centre. For
    // a 6 px dot that is 19 px inward, past the 3 px selection ring.
    const double dx = cx_ - sx, dy = cy_ - sy, length = std::hypot(dx, dy), step = dotRadius_[k] + 13.0;
    const double x = sx + dx / length * step, y = sy + dy / length * step;
    return {static_cast<int>(std::lround(x - 10.0)), static_cast<int>(std::lround(y - 10.0)),
            static_cast<int>(std::lround(x + 10.0)), static_cast<int>(std::lround(y + 10.0))};
}

void IFarNearControl::MouseDown(int x, int y, const MouseModifiers& mod) {
    // A press anywhere off a dot clears dragging_, so a later drag moves nothing.
    dragging_ = false;
    for (int i = 0; i < n_ && n_ >= 2; ++i) {
        const auto k = static_cast<size_t>(i);
        // Hits use the last paint's positions with 4 px of slack. Sources are tested in index
        // order and the first hit wins.
        const double ddx = x - screenX_[k], ddy = y - screenY_[k], rr = dotRadius_[k] + 4.0;
        if (ddx * ddx + ddy * ddy > rr * rr) continue;
        const double mine = static_cast<double>(i) / static_cast<double>(n_ - 1);
        // Only a press on the already selected source can toggle its mute, and only with the right
        // button. Any nonzero switch value flips to 0.
        if (Value() == mine) {
            if (mod.R && muteSwitches_[k] != nullptr) {
                IControl* sw = muteSwitches_[k];
                sw->SetValue(sw->Value() == 0.0 ? 1.0 : 0.0);
                sw->MarkDirty(true);
                sw->RequestOneMoreRedraw();
            }
        } else {
            SetValue(mine);
            MarkDirty(true);
            RequestOneMoreRedraw();
        }
        // Set for any hit, but MouseDrag also requires the left button.
        dragging_ = true;
        return;
    }
}

// A double click acts as one more press.
void IFarNearControl::MouseDoubleClick(int x, int y, const MouseModifiers& mod) { MouseDown(x, y, mod); }

void IFarNearControl::MouseWheel(int x, int y, const MouseModifiers&, int notches) {
    if (n_ < 2) return;
    const double dx = x - cx_, dy = y - cy_;
    // The wheel works only inside the outer ring.
    if (dx * dx + dy * dy > outer_ * outer_) return;
    // One notch is one source step, and positive notches step toward lower indices. Leaving the
    // range wraps to the far end: with n = 9, one notch down from 0 gives 1 (source 9), and a step
    // up from 1 gives 0.
    double v = Value() - static_cast<double>(notches) / static_cast<double>(n_ - 1);
    if (v > 1.0) v = 0.0;
    if (v < 0.0) v = 1.0;
    if (v != Value()) {
        SetValue(v);
        MarkDirty(true);
        RequestOneMoreRedraw();
    }
}

void IFarNearControl::MouseDrag(int x, int y, int, int, const MouseModifiers& mod) {
    if (!dragging_ || !mod.L || n_ < 2) return;
    const auto i = static_cast<size_t>(Selected());
    const Quaternion q = Orientation();
    const Point3 f = Quaternion::Rotate(q, {1.0f, 0.0f, 0.0f});
    const Point3 u = Quaternion::Rotate(q, {0.0f, 0.0f, 1.0f});
    // F is the screen direction of the head's front, using the same (y, -x) projection as Paint. M
    // is the pointer relative to the centre.
    Point3 F{static_cast<float>(f.y * outer_), static_cast<float>(-f.x * outer_), 0.0f};
    Point3 M{static_cast<float>(x - cx_), static_cast<float>(y - cy_), 0.0f};
    const float mLength = M.Length();
    // A front pointing straight up or down, or a pointer on the centre, gives no direction, so the
    // drag stops there.
    if (!(F.Length() > 0.0f) || !(mLength > 0.0f)) return;
    F.Normalize();
    M.Normalize();
    const Point3 C = Point3::Cross(F, M);
    const float c = F.x * M.x + F.y * M.y + F.z * M.z;
    // Rounding can push c just past ±1. The check keeps acos in its domain.
    if (std::fabs(c) <= 1.0f && azimuthKnobs_[i] != nullptr) {
        float a = std::acos(c);
        // The side comes from the cross product's z and flips when the head's up axis points down.
        // A zero u.z counts as negative.
        if (!(C.z * u.z > 0.0f)) a = -a;
        // Maps -π..π to 0..1, so a pointer straight ahead of the head gives 0.5.
        double az = (a + kPi) / (2.0 * kPi);
        if (elevationKnobs_[i] != nullptr) {
            const double e = (elevationKnobs_[i]->Value() - 0.5) * 2.0 * kPi;
            // An elevation past ±90 degrees (knob value below 0.25 or above 0.75) means the source
            // is over the top. The azimuth is then turned half round, e.g. 0.2 becomes 0.7.
            if (e < -kPi / 2.0 || e > kPi / 2.0) az = az < 0.5 ? az + 0.5 : az - 0.5;
        }
        azimuthKnobs_[i]->ApplyUserValue(az);
    }
    if (distanceKnobs_[i] != nullptr) {
        // A pointer 59 px from the centre gives (59 - 18) / 82 = 0.5 with the editor's radii. A
        // pointer inside the inner ring gives 0.
        const float over = std::max(mLength - static_cast<float>(inner_), 0.0f);
        distanceKnobs_[i]->ApplyUserValue(static_cast<double>(over) / (outer_ - inner_));
    }
}

}  // namespace orlune
