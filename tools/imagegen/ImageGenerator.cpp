// Draws the editor's fifteen pictures with the project's own drawing kit and writes them
// as PNG files: nine 600 x 325 backgrounds (one per reverb mode, carrying every label and
// knob face, since the controls draw only dots, values and marks), five two-frame switch
// strips and the six-frame lattice-pattern strip. A background that ArtworkCheck faults (a
// frame line across a text, a switch or a value box; two of those closer than a clear pixel;
// a value running out of its box) is refused: reported, not written, exit status 1.
//
//   orlune-imagegen <output folder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/DrawingKit.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/PngCodec.h"
#include "tools/imagegen/ArtworkCheck.h"

using namespace orlune;

namespace {

constexpr float kPi = 3.14159265358979f;

struct Rgb {
    float r, g, b;
};

uint32_t Pack(Rgb c, float a = 1.0f) {
    auto ch = [](float v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return (ch(a * 255.0f) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// A small deterministic hash for texture noise.
float Noise(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Fills a shape given by its signed distance with a colour that varies per pixel.
void FillShaded(DrawingSurface& s, ScreenRect bounds, const std::function<float(float, float)>& sdf,
                const std::function<uint32_t(float, float)>& colour) {
    bounds = bounds.Intersect({0, 0, s.Width(), s.Height()});
    for (int y = bounds.T; y < bounds.B; ++y)
        for (int x = bounds.L; x < bounds.R; ++x) {
            const float fx = float(x), fy = float(y);
            const float cover = std::clamp(0.5f - sdf(fx, fy), 0.0f, 1.0f);
            if (cover > 0.0f) BlendPixel(s.Row(y)[x], colour(fx, fy), cover);
        }
}

ScreenRect Around(float cx, float cy, float r) {
    return {int(std::floor(cx - r)) - 2, int(std::floor(cy - r)) - 2, int(std::ceil(cx + r)) + 3,
            int(std::ceil(cy + r)) + 3};
}

enum class Align { Left, Center, Right };

// Runs draw and reports the pixels of bounds it changed to the current check as a text.
void CheckedText(DrawingSurface& s, const std::string& name, ScreenRect bounds, const std::function<void()>& draw) {
    ArtworkCheck* check = ArtworkCheck::Current();
    const std::vector<uint32_t> before = check != nullptr ? ArtworkCheck::Copy(s, bounds) : std::vector<uint32_t>{};
    draw();
    if (check != nullptr) check->Text(name, s, bounds, before);
}

// The rectangle a text whose top edge is at y is drawn into (its ink lies inside).
ScreenRect TextBox(Font* f, const std::string& text, int x, int y, int size, Align align) {
    const int w = f->MeasureWidth(text);
    const int left = align == Align::Left ? x : align == Align::Center ? x - w / 2 : x - w;
    return {left, y, left + w + 1, y + size + 4};
}

// Text whose top edge is at y.
void Text(DrawingSurface& s, const std::string& text, int x, int y, int size, uint32_t colour, Align align,
          bool bold = true) {
    Font* f = FontCache::Get("Verdana", size, bold);
    if (f == nullptr) return;
    const ScreenRect box = TextBox(f, text, x, y, size, align);
    CheckedText(s, text, box, [&] { f->DrawString(s, text, box, Font::AlignLeft, colour); });
}

// Text with a one-pixel dark shadow below it, as engraved labels look.
void Label(DrawingSurface& s, const std::string& text, int x, int y, int size, Rgb colour, Align align = Align::Center) {
    Font* f = FontCache::Get("Verdana", size, true);
    if (f == nullptr) return;
    const ScreenRect box = TextBox(f, text, x, y, size, align);
    CheckedText(s, text, box.Union(box.Offset(0, 1)), [&] {
        f->DrawString(s, text, box.Offset(0, 1), Font::AlignLeft, Pack({0, 0, 0}, 0.55f));
        f->DrawString(s, text, box, Font::AlignLeft, Pack(colour));
    });
}

// --- Knob faces -------------------------------------------------------------------------

// The switches' rectangles in the editor; their beds are 2 pixels larger all round, and no
// knob scale tick is drawn into them.
constexpr ScreenRect kZeroLatencySwitch{24, 100, 44, 117};
constexpr ScreenRect kMuteSwitch{168, 100, 188, 117};
constexpr ScreenRect kAxisSwitch{183, 206, 203, 223};
constexpr ScreenRect kSpinSwitch{183, 238, 203, 255};
constexpr ScreenRect kSpatialSwitch{300, 287, 320, 304};
constexpr ScreenRect kSoloSwitch{407, 94, 427, 111};
constexpr ScreenRect kHemiSwitch{442, 223, 464, 240};
constexpr ScreenRect kSwitches[] = {kZeroLatencySwitch, kMuteSwitch, kAxisSwitch, kSpinSwitch,
                                    kSpatialSwitch, kSoloSwitch, kHemiSwitch};

bool NearSwitch(float x, float y) {
    for (const auto& r : kSwitches)
        if (x >= float(r.L - 4) && x < float(r.R + 4) && y >= float(r.T - 4) && y < float(r.B + 4)) return true;
    return false;
}

struct KnobLook {
    Rgb face;      // main face colour
    bool circular;
};

// A knob body under a value-text knob: shadow, metal bezel, shaded face, the groove the
// position dot runs in (at 0.7 r) and scale ticks around it.
void KnobFace(DrawingSurface& s, float cx, float cy, float r, KnobLook look) {
    // Soft drop shadow.
    for (int i = 3; i >= 1; --i)
        DrawFilledCircle(s, cx + 1.0f, cy + 2.0f, r + float(i), Pack({0, 0, 0}, 0.10f));
    // Bezel: brushed ring, light at the top left.
    FillShaded(
        s, Around(cx, cy, r), [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
        [=](float x, float y) {
            const float t = std::clamp(((x - cx) + (y - cy)) / (2.0f * r) + 0.5f, 0.0f, 1.0f);
            return Pack(Mix({150, 152, 160}, {38, 40, 46}, t));
        });
    // Face: vertical gradient with a soft highlight toward the top left.
    const float fr = r - 2.5f;
    const Rgb top = Mix(look.face, {255, 255, 255}, 0.22f);
    const Rgb bottom = Scale(look.face, 0.72f);
    FillShaded(
        s, Around(cx, cy, fr), [=](float x, float y) { return std::hypot(x - cx, y - cy) - fr; },
        [=](float x, float y) {
            const float t = std::clamp((y - cy) / (2.0f * fr) + 0.5f, 0.0f, 1.0f);
            Rgb c = Mix(top, bottom, t);
            const float hx = x - (cx - fr * 0.35f), hy = y - (cy - fr * 0.45f);
            const float glow = std::max(0.0f, 1.0f - std::hypot(hx, hy) / (fr * 0.9f));
            c = Mix(c, {255, 255, 255}, 0.25f * glow * glow);
            return Pack(c);
        });
    // Groove of the dot's track, engraved (a dark line with a faint light edge outside it)
    // so that the dot reads as running in it, on dark faces as on light ones.
    const float tr = 0.7f * r;
    const Rgb groove = Scale(look.face, 0.35f);
    const float a0 = look.circular ? 0.0f : 0.75f * kPi, a1 = look.circular ? 2.0f * kPi : 2.25f * kPi;
    DrawArc(s, cx, cy, tr + 1.2f, 1.0f, a0, a1, Pack({255, 255, 255}, 0.14f));
    DrawArc(s, cx, cy, tr, 1.6f, a0, a1, Pack(groove, 0.8f));
    // Scale ticks just outside the bezel.
    const int ticks = look.circular ? 12 : 11;
    for (int i = 0; i < ticks; ++i) {
        const float a = look.circular ? 0.5f * kPi + 2.0f * kPi * float(i) / float(ticks)
                                      : 0.75f * kPi + 1.5f * kPi * float(i) / float(ticks - 1);
        const bool major = look.circular ? (i % 3 == 0) : (i == 0 || i == ticks - 1 || i == ticks / 2);
        const float r0 = r + 1.5f, r1 = r + (major ? 4.5f : 3.5f);
        if (NearSwitch(cx + r0 * std::cos(a), cy + r0 * std::sin(a)) || NearSwitch(cx + r1 * std::cos(a), cy + r1 * std::sin(a)))
            continue;
        DrawLine(s, cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a), cy + r1 * std::sin(a),
                 major ? 1.3f : 0.9f, Pack({190, 194, 204}, major ? 0.85f : 0.5f));
    }
}

// The value-only controls that write into a slot of the background, where the editor places
// them: the three small knobs, which write their value left-aligned from
// (cx - r, cy - size * 2 / 3) at their style's size, 1.15 times it while hovered; and the mix
// lock, which writes "U" or "L" centred in its square.
struct ValueWriter {
    int left, top, width, size;  // where the texts are drawn: their top left corner, the width they centre in
    bool centred, grows;
    int lowest, highest;  // the integer values shown, or none
    std::vector<std::string> texts;  // the texts shown otherwise
};

ValueWriter SmallKnob(int cx, int cy, int r, int size, int lowest, int highest) {
    const float top = float(cy) - float(size) / 18.0f * 12.0f;
    return {cx - r, int(top), 2 * r, size, false, true, lowest, highest, {}};
}

const ValueWriter kDubDelayKnob = SmallKnob(182, 128, 10, 10, 1, 16);
const ValueWriter kRangeKnob = SmallKnob(178, 233, 10, 10, 0, 360);
const ValueWriter kSeedKnob = SmallKnob(576, 53, 10, 10, 0, 999);
const ValueWriter kMixLock{256, 260, 10, 10, true, false, 0, -1, {"U", "L"}};

// The box that every text a value writer shows takes in the editor, at each size it uses.
ScreenRect ValuesBox(const ValueWriter& w) {
    std::vector<std::string> texts = w.texts;
    for (int v = w.lowest; v <= w.highest; ++v) texts.push_back(std::to_string(v));
    std::vector<int> sizes{w.size};
    if (w.grows) sizes.push_back(int(w.size * 1.15));
    ScreenRect all{};
    for (int size : sizes) {
        Font* f = FontCache::Get("Verdana", size, true);
        if (f == nullptr) continue;
        // Drawn in a scratch picture with a margin, then moved to the writer's place.
        constexpr int kMargin = 8;
        for (const auto& t : texts) {
            DrawingSurface scratch(w.width + 4 * size + 2 * kMargin, 2 * size + 2 * kMargin, 0u);
            const ScreenRect at{kMargin, kMargin, kMargin + w.width, kMargin + size};
            f->DrawString(scratch, t, at, w.centred ? Font::AlignCenter : Font::AlignLeft, 0xFFFFFFFFu);
            const std::vector<uint32_t> blank(size_t(scratch.Width()) * size_t(scratch.Height()), 0u);
            const ScreenRect ink = ArtworkCheck::Changed(scratch, {0, 0, scratch.Width(), scratch.Height()}, blank);
            all = all.Union(ink.Offset(w.left - kMargin, w.top - kMargin));
        }
    }
    return all;
}

// A recessed slot behind the values of a value writer (drawn by its control), with a faint
// light lip along its bottom edge.
void ValueSlot(DrawingSurface& s, const std::string& name, ScreenRect r, Rgb tint, const ValueWriter& writer) {
    FillRoundedRect(s, r.Offset(0, 1), 3.0f, Pack({255, 255, 255}, 0.07f));
    FillRoundedRect(s, r, 3.0f, Pack(Mix({12, 13, 16}, tint, 0.12f)));
    FillRoundedRect(s, {r.L + 1, r.T + 1, r.R - 1, r.T + 3}, 1.0f, Pack({0, 0, 0}, 0.35f));
    if (ArtworkCheck* check = ArtworkCheck::Current()) check->ValueBox(name, r.Union(r.Offset(0, 1)), ValuesBox(writer));
}

// A recessed bed under a two-frame switch, `top` pixels above it and 2 pixels on its other
// sides, with a faint light lip along its bottom edge.
void SwitchBed(DrawingSurface& s, const std::string& name, ScreenRect r, int top = 2) {
    FillRoundedRect(s, {r.L - 2, r.T - top, r.R + 2, r.B + 2}, 4.0f, Pack({0, 0, 0}, 0.45f));
    FillRoundedRect(s, {r.L - 2, r.T - top + 1, r.R + 2, r.B + 3}, 4.0f, Pack({255, 255, 255}, 0.05f));
    if (ArtworkCheck* check = ArtworkCheck::Current()) check->Switch(name, {r.L - 2, r.T - top, r.R + 2, r.B + 3});
}

// --- Panels ------------------------------------------------------------------------------

// Signed distance to a rounded rectangle spanning the pixel squares of r.
float RoundedRectDistance(const ScreenRect& r, float c, float x, float y) {
    const float hw = (r.R - r.L) * 0.5f, hh = (r.B - r.T) * 0.5f;
    const float qx = std::fabs(x - (r.L - 0.5f + hw)) - (hw - c);
    const float qy = std::fabs(y - (r.T - 0.5f + hh)) - (hh - c);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - c;
}

// A raised panel made of one or more overlapping rounded rectangles: shadow, edge line and
// a shaded, lightly textured fill.
void Panel(DrawingSurface& s, const std::vector<ScreenRect>& parts, Rgb fill, Rgb edge, float edgeAlpha = 0.9f) {
    ScreenRect all{};
    for (const auto& p : parts) all = all.Union(p);
    auto sdf = [parts](float x, float y) {
        float d = 1e9f;
        for (const auto& p : parts) d = std::min(d, RoundedRectDistance(p, 6.0f, x, y));
        return d;
    };
    FillShaded(
        s, all.Offset(0, 2), [=](float x, float y) { return sdf(x, y - 2.0f); },
        [](float, float) { return Pack({0, 0, 0}, 0.35f); });
    FillShaded(s, all, sdf, [=](float, float) { return Pack(edge, edgeAlpha); });
    FillShaded(
        s, all, [=](float x, float y) { return sdf(x, y) + 1.0f; },
        [=](float x, float y) {
            const float t = (y - float(all.T)) / float(std::max(all.H(), 1));
            Rgb c = Mix(Mix(fill, {255, 255, 255}, 0.05f), Scale(fill, 0.82f), t);
            const float n = (Noise(int(x), int(y), 7) - 0.5f) * 3.0f;
            return Pack({c.r + n, c.g + n, c.b + n});
        });
    if (ArtworkCheck* check = ArtworkCheck::Current()) check->Panel(all, sdf);
}

void SectionTitle(DrawingSurface& s, const std::string& text, int x, int y, Rgb accent) {
    FillRoundedRect(s, {x, y + 2, x + 3, y + 10}, 1.0f, Pack(accent));
    Label(s, text, x + 7, y, 9, Mix(accent, {235, 235, 240}, 0.55f), Align::Left);
}

// --- The editor's background ---------------------------------------------------------------

// A panel bottom below the picture (beyond its rounded corners and shadow).
constexpr int kOffBottom = 335;

struct Mode {
    const char* name;
    Rgb colour;
    const char* knobs[3];  // labels at (448, 285), (501, 285), (561, 165)
};

const Mode kModes[9] = {
    {"Velvet", {170, 96, 226}, {"SPECULAR", "DIFFUSE", "QUALITY"}},
    {"Lime", {160, 214, 54}, {"DISCRETE", "BLEND", "LATTICE"}},
    {"Twister", {52, 200, 208}, {"MOD RATE", "DEPTH", "WIND"}},
    {"Indigo", {104, 112, 238}, {"PITCH", "SLIDE", "ECHO"}},
    {"Solarium", {244, 160, 48}, {"VIB RATE", "VIB DEPTH", "SWELL"}},
    {"Osmose", {48, 146, 232}, {"RATE", "OPACITY", "DIRECTION"}},
    {"Hedera", {70, 184, 104}, {"TWIRL", "LUSH", "MASK"}},
    {"Zyphire", {226, 78, 112}, {"MOD RATE", "AIR", "BLOOM"}},
    {"Neptune", {228, 204, 100}, {"MOD RATE", "DENSITY", "SPREAD"}},
};

// Face colours under the value texts of the styles (dark text on light faces, light text
// on dark faces).
const Rgb kFaceListener{184, 226, 124};  // style A text is dark olive
const Rgb kFaceOutput{226, 230, 184};    // style B text is dark
const Rgb kFaceSource{140, 218, 224};    // style G text is dark teal
const Rgb kFaceSends{34, 58, 92};        // style C text is light blue
const Rgb kFaceDecay{92, 34, 34};        // style D text is light red
const Rgb kFaceRoom{88, 30, 58};         // style E text is light pink
const Rgb kFaceWarm{86, 56, 30};         // style F text is light peach

// Room left in the 3 m ring on each side of the map's "X" and "Y" (12-pixel bold letters).
constexpr float kAxisLabelHalfGap = 8.0f;

// A full ring broken by gaps, each given by its middle angle and half width (radians).
void RingWithGaps(DrawingSurface& s, float cx, float cy, float radius, float thickness,
                  std::vector<std::pair<float, float>> gaps, uint32_t colour) {
    for (auto& g : gaps) g.first = std::fmod(g.first, 2.0f * kPi);
    std::sort(gaps.begin(), gaps.end());
    for (size_t i = 0; i < gaps.size(); ++i) {
        const auto& [a, half] = gaps[i];
        const auto& [b, halfNext] = gaps[(i + 1) % gaps.size()];
        const float end = i + 1 < gaps.size() ? b - halfNext : b - halfNext + 2.0f * kPi;
        if (end > a + half) DrawArc(s, cx, cy, radius, thickness, a + half, end, colour);
    }
}

void SourceMapArt(DrawingSurface& s, Rgb accent) {
    const float cx = 308, cy = 153, inner = 18, outer = 100;
    // Sunken disc with a radial gradient and a faint tint of the mode.
    DrawFilledCircle(s, cx, cy + 2, outer + 7, Pack({0, 0, 0}, 0.45f));
    DrawFilledCircle(s, cx, cy, outer + 7, Pack({64, 66, 74}));
    if (ArtworkCheck* check = ArtworkCheck::Current()) check->Disc(cx, cy, outer + 7);
    FillShaded(
        s, Around(cx, cy, outer + 5), [=](float x, float y) { return std::hypot(x - cx, y - cy) - (outer + 5); },
        [=](float x, float y) {
            const float d = std::hypot(x - cx, y - cy) / (outer + 5);
            Rgb c = Mix(Mix({30, 34, 42}, accent, 0.10f), {10, 11, 14}, d * d);
            const float n = (Noise(int(x), int(y), 3) - 0.5f) * 2.0f;
            return Pack({c.r + n, c.g + n, c.b + n});
        });
    // Distance rings at 1, 2 and 3 metres, each with its figure set into a gap of the ring.
    // The figures stand at 127.5 degrees (lower left), half way between the default places
    // of sources 6 and 7 and between two rim ticks, so no marker or tick covers them.
    // The 3 m ring, on which the map writes its "X" and "Y", also leaves them room where they
    // stand with the head turned straight ahead: at the top and on the right.
    const Rgb ring = Mix({120, 130, 146}, accent, 0.25f);
    const float labelAngle = 127.5f * kPi / 180.0f;
    for (int m = 1; m <= 3; ++m) {
        const float rr = inner + float(m) * (outer - inner) / 3.0f;
        const std::string t = std::to_string(m) + " m";
        Font* f = FontCache::Get("Verdana", 8, false);
        std::vector<std::pair<float, float>> gaps{{labelAngle, (float(f != nullptr ? f->MeasureWidth(t) : 14) * 0.5f + 5.0f) / rr}};
        if (m == 3) {
            gaps.emplace_back(1.5f * kPi, kAxisLabelHalfGap / rr);  // "X"
            gaps.emplace_back(2.0f * kPi, kAxisLabelHalfGap / rr);  // "Y"
        }
        RingWithGaps(s, cx, cy, rr, m == 3 ? 1.4f : 1.0f, gaps, Pack(ring, m == 3 ? 0.8f : 0.45f));
        Text(s, t, int(std::lround(cx + rr * std::cos(labelAngle))), int(std::lround(cy + rr * std::sin(labelAngle))) - 5,
             8, Pack(ring, 0.9f), Align::Center, false);
    }
    // Angle ticks every 15 degrees around the rim, longer every 45; none under the resting
    // "X" and "Y", nor at 135 degrees, against the "3 m".
    for (int i = 0; i < 24; ++i) {
        if (i == 0 || i == 18 || i == 9) continue;
        const float a = float(i) * kPi / 12.0f;
        const bool major = i % 3 == 0;
        const float r0 = outer + 1.5f, r1 = outer + (major ? 6.0f : 4.0f);
        DrawLine(s, cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a), cy + r1 * std::sin(a),
                 major ? 1.4f : 1.0f, Pack({170, 176, 190}, major ? 0.9f : 0.55f));
    }
    // Cross hairs, stopping short of the resting "X" and "Y".
    DrawLine(s, cx - outer + 4, cy, cx - inner - 4, cy, 1.0f, Pack(ring, 0.25f));
    DrawLine(s, cx + inner + 4, cy, cx + outer - 13, cy, 1.0f, Pack(ring, 0.25f));
    DrawLine(s, cx, cy - outer + 11, cx, cy - inner - 4, 1.0f, Pack(ring, 0.25f));
    DrawLine(s, cx, cy + inner + 4, cx, cy + outer - 4, 1.0f, Pack(ring, 0.25f));
    // The listener's head seen from above, facing up: ears, head and nose.
    const Rgb skin = Mix({200, 206, 218}, accent, 0.15f);
    DrawFilledCircle(s, cx - 11.5f, cy + 1, 3.2f, Pack(Scale(skin, 0.8f)));
    DrawFilledCircle(s, cx + 11.5f, cy + 1, 3.2f, Pack(Scale(skin, 0.8f)));
    FillShaded(
        s, Around(cx, cy - 13, 5), [=](float x, float y) {
            // A small rounded triangle pointing up.
            const float dy = y - (cy - 11);
            return std::max(std::fabs(x - cx) - (5.0f + dy * 0.55f), std::max(-dy - 6.0f, dy - 2.0f));
        },
        [=](float, float) { return Pack(Scale(skin, 0.9f)); });
    FillShaded(
        s, Around(cx, cy, 11), [=](float x, float y) { return std::hypot(x - cx, (y - cy) * 0.92f) - 10.5f; },
        [=](float x, float y) {
            const float t = std::clamp(((x - cx) + (y - cy)) / 22.0f + 0.5f, 0.0f, 1.0f);
            return Pack(Mix(skin, Scale(skin, 0.55f), t));
        });
}

void Background(DrawingSurface& s, int modeIndex) {
    const Mode& mode = kModes[modeIndex];
    const Rgb accent = mode.colour;
    // Brushed dark body, a touch of the mode's colour.
    for (int y = 0; y < s.Height(); ++y) {
        const float rowStreak = (Noise(0, y, 11) - 0.5f) * 3.0f;
        for (int x = 0; x < s.Width(); ++x) {
            const float t = float(y) / float(s.Height());
            Rgb c = Mix(Mix({40, 42, 49}, accent, 0.06f), {22, 23, 28}, t);
            const float n = rowStreak + (Noise(x, y, 5) - 0.5f) * 4.0f;
            s.Row(y)[x] = Pack({c.r + n, c.g + n, c.b + n});
        }
    }
    // Header bar with the name and the links.
    FillRect(s, {0, 0, 600, 28}, Pack({14, 15, 19}));
    FillRect(s, {0, 28, 600, 29}, Pack(accent, 0.9f));
    FillRect(s, {0, 29, 600, 31}, Pack({0, 0, 0}, 0.4f));
    Text(s, "ORLUNE", 12, 4, 17, Pack({236, 238, 244}), Align::Left);
    Text(s, "BINAURAL 3D MIXER  +  REVERB", 96, 10, 9, Pack(Mix({150, 154, 166}, accent, 0.3f)), Align::Left, false);
    Text(s, "HOME", 305, 12, 9, Pack({176, 182, 196}), Align::Center);
    FillRect(s, {291, 24, 319, 25}, Pack({176, 182, 196}, 0.4f));
    Text(s, "FORUM", 554, 12, 9, Pack({176, 182, 196}), Align::Center);
    FillRect(s, {537, 24, 571, 25}, Pack({176, 182, 196}, 0.4f));

    // Panels.
    const Rgb panel{44, 46, 54};
    const Rgb edge{78, 82, 94};
    // The lower panels run off the bottom edge: the labels under the bottom row of knobs
    // have no frame line beneath them. The source, listener and output sections are one
    // panel, parted by a gap that stops short of the column of the turn switches: there the
    // sections meet, so the "AXIS" switch and its label, between them, cross no frame line.
    // The reverb panel takes in the send and reaches past its knobs' scales on the left and
    // above the send; the output panel reaches above the lock. The map's disc, drawn later,
    // sits over the edges that come near it.
    Panel(s, {{6, 36, 196, 212}, {176, 186, 210, 240}, {6, 216, 210, kOffBottom}, {6, 252, 335, kOffBottom}}, panel,
          edge);  // source, listener and output
    Panel(s, {{398, 68, 596, kOffBottom}, {341, 250, 596, kOffBottom}}, Mix(panel, accent, 0.10f),
          Mix(edge, accent, 0.55f));  // send and reverb
    // The source map sits in its own bay.
    SourceMapArt(s, accent);

    // --- Source section ---
    SectionTitle(s, "SOURCE", 14, 42, {90, 233, 239});
    Text(s, "position, distance and mute", 14, 56, 8, Pack({140, 146, 158}), Align::Left, false);
    Text(s, "of the source chosen on the map", 14, 67, 8, Pack({140, 146, 158}), Align::Left, false);
    SwitchBed(s, "ZERO LATENCY switch", kZeroLatencySwitch);
    Label(s, "ZERO LATENCY", 49, 104, 8, {176, 182, 196}, Align::Left);
    SwitchBed(s, "MUTE switch", kMuteSwitch);
    Label(s, "MUTE", 163, 104, 8, {176, 182, 196}, Align::Right);
    ValueSlot(s, "DUB DELAY box", {170, 121, 193, 135}, {90, 233, 239}, kDubDelayKnob);
    Label(s, "DUB DELAY", 166, 123, 8, {176, 182, 196}, Align::Right);
    KnobFace(s, 46, 166, 26, {kFaceSource, true});
    KnobFace(s, 99, 166, 26, {kFaceSource, true});
    KnobFace(s, 152, 166, 26, {kFaceSource, false});
    Label(s, "AZIMUTH", 46, 198, 8, {206, 210, 220});
    Label(s, "ELEVATION", 99, 198, 8, {206, 210, 220});
    Label(s, "DISTANCE", 152, 198, 8, {206, 210, 220});

    // --- Listener section ---
    SectionTitle(s, "LISTENER", 14, 222, {206, 255, 131});
    KnobFace(s, 46, 271, 26, {kFaceListener, true});
    KnobFace(s, 99, 271, 26, {kFaceListener, true});
    KnobFace(s, 152, 271, 26, {kFaceListener, false});
    Label(s, "YAW", 46, 303, 8, {206, 210, 220});
    Label(s, "PITCH", 99, 303, 8, {206, 210, 220});
    Label(s, "TURN RATE", 152, 303, 8, {206, 210, 220});
    SwitchBed(s, "AXIS switch", kAxisSwitch);
    Label(s, "AXIS", 193, 195, 7, {176, 182, 196});
    // The range's value sits between the two turn switches, right above the spin switch: its
    // box takes the rows its value needs, hovered too, and the spin switch's bed has no rim
    // above it, so the box and the bed keep a clear row between them.
    ValueSlot(s, "RANGE box", {166, 227, 196, 236}, {131, 255, 180}, kRangeKnob);
    Label(s, "RANGE", 163, 228, 7, {176, 182, 196}, Align::Right);
    SwitchBed(s, "SPIN switch", kSpinSwitch, 0);
    Label(s, "SPIN", 193, 257, 7, {176, 182, 196});

    // --- Output section ---
    KnobFace(s, 202, 291, 20, {kFaceOutput, false});
    KnobFace(s, 241, 291, 20, {kFaceOutput, false});
    Label(s, "GAIN", 202, 313, 7, {206, 210, 220});
    Label(s, "MIX", 241, 313, 7, {206, 210, 220});
    ValueSlot(s, "LOCK box", {254, 258, 268, 272}, {90, 233, 239}, kMixLock);
    Label(s, "LOCK", 271, 261, 7, {150, 156, 170}, Align::Left);
    SwitchBed(s, "SPATIAL switch", kSpatialSwitch);
    Label(s, "SPATIAL", 310, 307, 7, {176, 182, 196});
    Label(s, "OUTPUT", 300, 269, 8, {206, 255, 131});

    // --- Send ---
    KnobFace(s, 394, 285, 26, {kFaceSends, false});
    Label(s, "SENDS", 394, 313, 8, {206, 210, 220});

    // --- Map extras ---
    SwitchBed(s, "SOLO switch", kSoloSwitch);
    Label(s, "SOLO", 417, 83, 7, {176, 182, 196});

    // Preset strip: previous arrow, menu zone, next arrow, then the name area.
    FillRoundedRect(s, {275, 31, 475, 44}, 3.0f, Pack({10, 11, 14}));
    FillRoundedRect(s, {275, 43, 475, 44}, 1.0f, Pack({255, 255, 255}, 0.06f));
    const Rgb arrow = Mix({200, 204, 214}, accent, 0.35f);
    FillShaded(s, {277, 32, 286, 43}, [](float x, float y) { return std::max(std::fabs(y - 37.0f) - (x - 278.0f) * 0.62f, x - 284.0f); },
               [=](float, float) { return Pack(arrow); });
    FillShaded(s, {329, 32, 338, 43}, [](float x, float y) { return std::max(std::fabs(y - 37.0f) - (336.0f - x) * 0.62f, 330.0f - x); },
               [=](float, float) { return Pack(arrow); });
    Text(s, "PRESET", 308, 33, 8, Pack({210, 214, 224}), Align::Center);
    FillRect(s, {340, 33, 341, 42}, Pack({255, 255, 255}, 0.12f));

    // Reverb-mode menu box (the control writes the mode's name in white at (406, 45)).
    FillRoundedRect(s, {401, 46, 483, 62}, 3.0f, Pack(Mix({10, 11, 14}, accent, 0.25f)));
    FillRoundedRect(s, {401, 46, 483, 47}, 1.0f, Pack(accent, 0.7f));
    FillShaded(s, {471, 50, 481, 58}, [](float x, float y) { return std::max(std::fabs(x - 476.0f) - (57.0f - y) * 0.7f, 52.0f - y); },
               [=](float, float) { return Pack(accent); });

    // --- Reverb section ---
    SectionTitle(s, "REVERB", 489, 49, accent);
    Label(s, "MODE", 398, 49, 7, {150, 156, 170}, Align::Right);
    ValueSlot(s, "SEED box", {564, 45, 596, 61}, {90, 233, 239}, kSeedKnob);
    Label(s, "SEED", 561, 49, 7, {176, 182, 196}, Align::Right);
    // Room scale row.
    KnobFace(s, 454, 110, 26, {kFaceRoom, false});
    KnobFace(s, 507, 110, 26, {kFaceRoom, false});
    KnobFace(s, 561, 110, 26, {kFaceRoom, false});
    Label(s, "SIZE X", 454, 70, 7, {220, 200, 210});  // above the knobs' top ticks
    Label(s, "SIZE Y", 507, 70, 7, {220, 200, 210});
    Label(s, "SIZE Z", 561, 70, 7, {220, 200, 210});
    // Second row.
    KnobFace(s, 454, 165, 26, {kFaceWarm, false});
    KnobFace(s, 507, 165, 26, {kFaceRoom, false});
    const Rgb modeFace = Mix(Scale(accent, 0.36f), {30, 30, 36}, 0.25f);
    KnobFace(s, 561, 165, 26, {modeFace, false});
    Label(s, "ITD SCALE", 454, 196, 7, {220, 206, 196});
    Label(s, "PAN / DEPTH", 507, 196, 7, {220, 200, 210});
    Label(s, mode.knobs[2], 561, 196, 7, Mix(accent, {255, 255, 255}, 0.45f));
    SwitchBed(s, "HEMI ITD switch", kHemiSwitch);
    Label(s, "HEMI ITD", 453, 243, 7, {176, 182, 196});
    // Decay.
    KnobFace(s, 560, 233, 26, {kFaceDecay, false});
    KnobFace(s, 560, 285, 26, {kFaceDecay, false});
    Label(s, "DAMPING", 530, 229, 7, {226, 200, 198}, Align::Right);
    Label(s, "dB/s", 530, 239, 7, {150, 140, 140}, Align::Right);
    Label(s, "DECAY", 560, 313, 7, {226, 200, 198});
    // Mode knobs.
    KnobFace(s, 448, 285, 26, {modeFace, false});
    KnobFace(s, 501, 285, 26, {modeFace, false});
    Label(s, mode.knobs[0], 448, 313, 7, Mix(accent, {255, 255, 255}, 0.45f));
    Label(s, mode.knobs[1], 501, 313, 7, Mix(accent, {255, 255, 255}, 0.45f));
}

// --- Switch strips ---------------------------------------------------------------------------

// One 20 x 17 (or 22 x 17) button frame: a rounded key with an LED-like glyph area.
void ButtonFrame(DrawingSurface& s, int top, int width, bool on, Rgb lit, const std::string& glyph) {
    const ScreenRect key{0, top, width, top + 17};
    FillRoundedRect(s, key, 3.5f, Pack({8, 8, 10}));
    const ScreenRect cap{1, top + 1, width - 1, top + 16};
    const Rgb base = on ? Mix({40, 42, 48}, lit, 0.35f) : Rgb{52, 54, 62};
    FillShaded(
        s, cap,
        [=](float x, float y) {
            const float hw = (cap.R - cap.L) * 0.5f, hh = (cap.B - cap.T) * 0.5f, c = 2.5f;
            const float qx = std::fabs(x - (cap.L - 0.5f + hw)) - (hw - c);
            const float qy = std::fabs(y - (cap.T - 0.5f + hh)) - (hh - c);
            return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - c;
        },
        [=](float, float y) {
            const float t = (y - float(cap.T)) / 15.0f;
            return Pack(Mix(Mix(base, {255, 255, 255}, 0.18f), Scale(base, 0.7f), t));
        });
    if (on) {
        // Glow behind the glyph.
        DrawFilledCircle(s, float(width) * 0.5f - 0.5f, float(top) + 8.0f, 7.0f, Pack(lit, 0.25f));
    }
    const Rgb ink = on ? Mix(lit, {255, 255, 255}, 0.35f) : Rgb{120, 124, 134};
    Font* f = FontCache::Get("Verdana", 9, true);
    const int w = f->MeasureWidth(glyph);
    f->DrawString(s, glyph, {(width - w) / 2, top + 3, (width - w) / 2 + w + 1, top + 15}, Font::AlignLeft, Pack(ink));
}

DrawingSurface SwitchStrip(int width, Rgb lit, const std::string& offGlyph, const std::string& onGlyph) {
    DrawingSurface s(width, 35, 0x00000000u);
    ButtonFrame(s, 0, width, false, lit, offGlyph);
    ButtonFrame(s, 17, width, true, lit, onGlyph);
    return s;
}

// --- Lattice patterns ------------------------------------------------------------------------

DrawingSurface LatticeStrip() {
    DrawingSurface s(144, 24, 0x00000000u);
    const Rgb lime = kModes[1].colour;
    for (int p = 0; p < 6; ++p) {
        const float ox = float(p * 24);
        FillRoundedRect(s, {p * 24 + 1, 1, p * 24 + 23, 23}, 4.0f, Pack({14, 18, 10}));
        std::vector<std::pair<float, float>> pts;
        switch (p) {
            case 0:  // one reflection per wall: a cross
                pts = {{12, 5}, {12, 19}, {5, 12}, {19, 12}};
                break;
            case 1:  // square lattice 3 x 3
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) pts.emplace_back(6.0f + 6.0f * float(i), 6.0f + 6.0f * float(j));
                break;
            case 2:  // hexagonal lattice
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        const float x = 4.5f + 5.0f * float(i) + (j % 2 ? 2.5f : 0.0f);
                        if (x < 20.5f) pts.emplace_back(x, 5.0f + 4.7f * float(j));
                    }
                break;
            case 3:  // diamond
                for (int i = -2; i <= 2; ++i)
                    for (int j = -2; j <= 2; ++j)
                        if (std::abs(i) + std::abs(j) <= 2) pts.emplace_back(12.0f + 3.6f * float(i), 12.0f + 3.6f * float(j));
                break;
            case 4:  // ring
                for (int i = 0; i < 10; ++i)
                    pts.emplace_back(12.0f + 7.5f * std::cos(float(i) * kPi / 5.0f), 12.0f + 7.5f * std::sin(float(i) * kPi / 5.0f));
                pts.emplace_back(12.0f, 12.0f);
                break;
            default:  // dense square lattice 4 x 4
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) pts.emplace_back(4.5f + 5.0f * float(i), 4.5f + 5.0f * float(j));
                break;
        }
        for (const auto& [x, y] : pts) {
            DrawFilledCircle(s, ox + x, y, 2.4f, Pack(lime, 0.25f));
            DrawFilledCircle(s, ox + x, y, 1.3f, Pack(Mix(lime, {255, 255, 255}, 0.4f)));
        }
    }
    return s;
}

bool Write(const std::string& dir, const std::string& name, const DrawingSurface& s) {
    const std::string path = dir + "/" + name;
    if (!PngCodec::WriteFile(path, s)) {
        std::fprintf(stderr, "orlune-imagegen: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s (%d x %d)\n", path.c_str(), s.Width(), s.Height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orlune-imagegen <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const char* backgrounds[9] = {"Orlune.png",  "Orlune2.png", "Orlune3.png", "Orlune4.png", "Orlune5.png",
                                  "Orlune6.png", "Orlune7.png", "Orlune8.png", "Orlune9.png"};
    for (int m = 0; m < 9; ++m) {
        DrawingSurface bg(600, 325, 0xFF000000u);
        ArtworkCheck check(bg.Width(), bg.Height());
        {
            ArtworkCheck::Scope scope(check);
            Background(bg, m);
        }
        const std::vector<std::string> faults = check.Faults();
        for (const auto& f : faults) std::fprintf(stderr, "orlune-imagegen: %s: %s\n", backgrounds[m], f.c_str());
        ok = faults.empty() && Write(dir, backgrounds[m], bg) && ok;
    }
    ok = Write(dir, "Orlune_buttons_spatial_stereo.png", SwitchStrip(20, {90, 233, 239}, "ST", "3D")) && ok;
    ok = Write(dir, "Orlune_buttons_solo.png", SwitchStrip(20, {250, 210, 70}, "S", "S")) && ok;
    ok = Write(dir, "Orlune_buttons_axis.png", SwitchStrip(20, {131, 255, 180}, "\xE2\x97\x8B", "\xE2\x97\x8F")) && ok;
    ok = Write(dir, "Orlune_buttons_mute.png", SwitchStrip(20, {255, 96, 80}, "\xE2\x97\x8B", "\xE2\x97\x8F")) && ok;
    ok = Write(dir, "Orlune_buttons_hemi.png", SwitchStrip(22, {206, 150, 255}, "H", "H")) && ok;
    ok = Write(dir, "Orlune_lime_patterns.png", LatticeStrip()) && ok;
    return ok ? 0 : 1;
}
