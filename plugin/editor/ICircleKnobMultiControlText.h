#pragma once
// The editor's knob: a dot running on an invisible circular track (270 degrees from lower
// left over the top to lower right, or a full turn from straight down for circular knobs,
// which wrap around) and the parameter's value as text across its middle, or one frame of
// a picture instead of the text. Dragging up raises the value (its height times 8 covers
// the range, ten times finer with Shift or Control); the wheel moves 0.01 per notch (0.001
// with Shift or Control); value-scaled gearing makes both finer toward the bottom of the
// range. A right click opens the value prompt. The dot and text grow while hovered. A knob
// with a dot sets its text smaller when the text would reach the dot's track, so that a
// long value never runs into the dot or the face's groove.
// Runs on the editor's user-interface thread.

#include <string>

#include "framework/graphics/BitmapHandle.h"
#include "framework/graphics/ColorARGB.h"
#include "framework/graphics/IKnobControl.h"

namespace orlune {

class ICircleKnobMultiControlText : public IKnobControl {
public:
    ICircleKnobMultiControlText(EditorDelegate* plug, int cx, int cy, int r, int paramIdx, const TextStyle& style,
                                const ColorARGB& colour, bool dot, bool circular, const BitmapHandle* frames,
                                bool valueScaledGearing);

    void MouseDrag(int x, int y, int dx, int dy, const MouseModifiers& mod) override;
    void MouseWheel(int x, int y, const MouseModifiers& mod, int notches) override;
    void MouseHover(int x, int y, const MouseModifiers& mod) override;
    void MouseLeave() override;
    bool Paint(IGraphics& g) override;

    // Where the dot is drawn for a value (editor pixels, truncated), and its radius.
    void DotCentre(double value, int& x, int& y) const;
    double DotRadius() const { return 0.7 * radius_ * dotScale_; }
    int TextSize() const;
    // The width a text of this size may take inside the track, clear of the resting dot.
    double TextRoom(int size) const;
    // The size the text is drawn at: TextSize(), or smaller until it fits TextRoom().
    int FittedTextSize(IGraphics& g, const std::string& text) const;
    const ScreenRect& TextRect() const { return textRect_; }
    const ScreenRect& FrameRect() const { return frameRect_; }
    bool HasFrames() const { return hasFrames_; }
    // The frame a value shows, 1..frames.
    int FrameFor(double value) const;

private:
    // Wraps a circular knob's value into 0..1, keeping exactly 0 and 1.
    double Wrap(double v) const;

    ScreenRect textRect_;
    ColorARGB colour_;
    bool dot_;
    bool circular_;
    double cx_, cy_, radius_;
    static constexpr double kDotScale = 0.135, kHoverDotScale = 0.3, kHoverTextScale = 1.15;
    static constexpr double kTextGap = 2.0;  // pixels between a fitted text and the dot
    static constexpr int kSmallestTextSize = 7;
    double dotScale_ = kDotScale;
    double textScale_ = 1.0;
    bool hasFrames_ = false;
    BitmapHandle frames_;
    ScreenRect frameRect_;
    bool valueScaledGearing_;
};

}  // namespace orlune
