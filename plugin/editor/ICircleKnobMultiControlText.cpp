/*
 * Draws a round knob for one parameter and turns drags and wheel steps into value changes. The
 * constructor fixes the square bounds, the text box and, for a bitmap strip, a frame rectangle
 * centred on the knob. Mouse input moves Value, wraps it on a circular knob and marks the control
 * dirty. Paint draws the dot on its path, then either the frame the value picks or the parameter's
 * text, shrunk to fit inside the dot's path.
 */
#include "plugin/editor/ICircleKnobMultiControlText.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/EditorDelegate.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/IGraphics.h"

namespace orlune {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

ICircleKnobMultiControlText::ICircleKnobMultiControlText(EditorDelegate* plug, int cx, int cy, int r, int paramIdx,
                                                         const TextStyle& style, const ColorARGB& colour, bool dot,
                                                         bool circular, const BitmapHandle* frames,
                                                         bool valueScaledGearing)
    : IKnobControl(plug, {cx - r, cy - r, cx + r, cy + r}, paramIdx),
      colour_(colour),
      dot_(dot),
      circular_(circular),
      cx_(cx),
      cy_(cy),
      radius_(r),
      valueScaledGearing_(valueScaledGearing) {
    direction_ = Direction::Vertical;
    gearing_ = 8.0;
    promptOnRightClick_ = true;
    style_ = style;
    // The text box's top sits size/18*12 above the centre (12 pixels for size 18); its bottom sits
    // 15 below.
    const float top = static_cast<float>(cy) - static_cast<float>(style.size) / 18.0f * 12.0f;
    textRect_ = {rect_.L, static_cast<int>(top), rect_.R, cy + 15};
    if (frames != nullptr && frames->bitmap != nullptr) {
        frames_ = *frames;
        hasFrames_ = true;
        double hw = frames->W * 0.5, hh = frames->H * 0.5;
        // A strip of N frames: the rect takes one frame's width (horizontal strip) or height,
        // halved around the centre; N below 1 counts as 1.
        const int n = std::max(frames->N, 1);
        if (frames->framesAreHorizontal)
            hw /= n;
        else
            hh /= n;
        frameRect_ = {static_cast<int>(cx - hw), static_cast<int>(cy - hh), static_cast<int>(cx + hw),
                      static_cast<int>(cy + hh)};
    }
}

double ICircleKnobMultiControlText::Wrap(double v) const {
    // A circular knob wraps past either end: 1.25 becomes 0.25, -0.1 becomes 0.9.
    if (circular_ && (v > 1.0 || v < 0.0)) return v - std::floor(v);
    return v;
}

void ICircleKnobMultiControlText::MouseDrag(int, int, int, int dy, const MouseModifiers& mod) {
    const double g = (mod.S || mod.C) ? gearing_ * 10.0 : gearing_;
    double v = Value();
    const double s = valueScaledGearing_ ? 0.1 + 0.9 * v : 1.0;
    // T - B is minus the height, so a downward drag lowers the value: height 40, dy 4, gearing 8
    // give -0.0125, ten times finer with Shift or Ctrl; scaled gearing multiplies this by 0.1 at
    // value 0, rising to 1 at value 1.
    v += static_cast<double>(dy) / static_cast<double>(rect_.T - rect_.B) / g * s;
    SetValue(Wrap(v));
    MarkDirty(true);
}

void ICircleKnobMultiControlText::MouseWheel(int, int, const MouseModifiers& mod, int notches) {
    double v = Value();
    const double s = valueScaledGearing_ ? 0.1 + 0.9 * v : 1.0;
    // Each notch moves 0.01, or 0.001 with Shift or Ctrl, scaled as in a drag.
    v += notches * ((mod.S || mod.C) ? 0.001 : 0.01) * s;
    SetValue(Wrap(v));
    MarkDirty(true);
}

// Every pointer move over the knob arrives here: repaint only when the size changes.
void ICircleKnobMultiControlText::MouseHover(int, int, const MouseModifiers&) {
    if (dotScale_ == kHoverDotScale) return;
    dotScale_ = kHoverDotScale;
    textScale_ = kHoverTextScale;
    MarkDirty(false);
    RequestOneMoreRedraw();
}

void ICircleKnobMultiControlText::MouseLeave() {
    if (dotScale_ == kDotScale) return;
    dotScale_ = kDotScale;
    textScale_ = 1.0;
    MarkDirty(false);
    RequestOneMoreRedraw();
}

void ICircleKnobMultiControlText::DotCentre(double value, int& x, int& y) const {
    const double start = circular_ ? 0.5 * kPi : 0.75 * kPi;
    const double end = circular_ ? 2.5 * kPi : 2.25 * kPi;
    // A circular knob sweeps a full turn from 0.5π; otherwise the sweep is 270 degrees from 0.75π,
    // so value 0.5 lands at 1.5π, at y = cy - 0.7 radius.
    const double a = start + (end - start) * value;
    x = static_cast<int>(cx_ + 0.7 * radius_ * std::cos(a));
    y = static_cast<int>(cy_ + 0.7 * radius_ * std::sin(a));
}

int ICircleKnobMultiControlText::TextSize() const { return static_cast<int>(style_.size * textScale_); }

double ICircleKnobMultiControlText::TextRoom(int size) const {
    const double clear = 0.7 * radius_ * (1.0 - kDotScale) - kTextGap;
    const double halfHeight = 0.4 * size;  // figures span about 0.8 of the size, around the centre
    // The width of a chord at the text's half height across a circle of radius clear: clear 10 and
    // half height 6 give 16.
    return clear > halfHeight ? 2.0 * std::sqrt(clear * clear - halfHeight * halfHeight) : 0.0;
}

int ICircleKnobMultiControlText::FittedTextSize(IGraphics& g, const std::string& text) const {
    int size = TextSize();
    if (!dot_ || style_.font != nullptr) return size;
    // Steps down one size at a time until the text fits, the size reaches kSmallestTextSize or no
    // font is found.
    for (; size > kSmallestTextSize; --size) {
        TextStyle s = style_;
        s.size = size;
        Font* f = g.FontForStyle(s);
        if (f == nullptr || f->MeasureWidth(text) <= TextRoom(size)) break;
    }
    return size;
}

int ICircleKnobMultiControlText::FrameFor(double value) const {
    const int n = std::max(frames_.N, 1);
    // Frames are 1-based: with 64 frames, value 0.5 gives 32 + 1 = 33; the clamp keeps
    // out-of-range values on the end frames.
    const int f = static_cast<int>((n - 1) * value + 0.5) + 1;
    return std::clamp(f, 1, n);
}

bool ICircleKnobMultiControlText::Paint(IGraphics& g) {
    const double t = Value();  // the kit's bounds are 0 and 1
    if (dot_) {
        int x = 0, y = 0;
        DotCentre(t, x, y);
        const float r = static_cast<float>(DotRadius());
        const ColorARGB inverse{colour_.A, 255 - colour_.R, 255 - colour_.G, 255 - colour_.B};
        DrawFilledCircle(g.Surface(), static_cast<float>(x), static_cast<float>(y), r, colour_.Packed());
        // An inner disc of half the radius in the inverted colour.
        DrawFilledCircle(g.Surface(), static_cast<float>(x), static_cast<float>(y), r * 0.5f, inverse.Packed());
    }
    if (hasFrames_) return g.DrawBitmapFrame(frames_, frameRect_, FrameFor(t), blend_);
    if (plug_ == nullptr || paramIdx_ < 0) return false;
    const std::string text = plug_->ParameterDisplayText(paramIdx_);
    if (text.empty()) return false;
    // The style's own font when it carries one, else the cached font at the hover size.
    TextStyle s = style_;
    s.size = FittedTextSize(g, text);
    if (s.font == nullptr && g.FontForStyle(s) == nullptr) return false;
    return g.DrawTextInRect(s, text, textRect_);
}

}  // namespace orlune
