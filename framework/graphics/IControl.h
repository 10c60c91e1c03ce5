#pragma once
// Base of every editor control: a rectangle on the editor, an optional parameter, a
// normalised value 0..1, a text style, a blend setting, and the marks the editor uses to
// repaint it. The editor owns its controls (IGraphics::AddControl) for the life of the
// plug-in; opening or closing the window never creates or destroys them.
//
// Threads: mouse operations and painting run on the editor's user-interface thread. The
// value, the hidden flag and both redraw marks may also be written by host threads
// (ReceiveValue, SetHidden, RequestOneMoreRedraw) while the editor paints, so they are
// atomics.

#include <atomic>
#include <string>

#include "framework/graphics/DrawingKit.h"
#include "framework/graphics/ScreenRect.h"
#include "framework/graphics/TextStyle.h"

namespace orlune {

class EditorDelegate;
class IGraphics;

// Buttons and keys held with a mouse event: left, right, Shift, Control, Alt.
struct MouseModifiers {
    bool L = false;
    bool R = false;
    bool S = false;
    bool C = false;
    bool A = false;
};

class IControl {
public:
    IControl(EditorDelegate* plug, const ScreenRect& rect, int paramIdx = -1, BlendSetting blend = {});
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // Mouse operations, in editor pixels. The default press opens the value prompt on a
    // right click when the prompt switch is on; the default double-click restores the
    // default value when one was given; the others do nothing.
    virtual void MouseDown(int x, int y, const MouseModifiers& mod);
    virtual void MouseUp(int x, int y, const MouseModifiers& mod);
    virtual void MouseDrag(int x, int y, int dx, int dy, const MouseModifiers& mod);
    virtual void MouseDoubleClick(int x, int y, const MouseModifiers& mod);
    virtual void MouseWheel(int x, int y, const MouseModifiers& mod, int notches);
    virtual bool KeyDown(int x, int y, int key);
    virtual void MouseHover(int x, int y, const MouseModifiers& mod);
    virtual void MouseLeave();
    // Draws the control on the editor's surface; false when nothing could be drawn.
    virtual bool Paint(IGraphics& g) = 0;

    // A new parameter value from the plug-in (host automation, preset, state): sets the
    // value and asks for a repaint, without handing it back to the plug-in.
    virtual void ReceiveValue(double normalised);
    // Text committed in the value prompt: a finite number in the parameter's own unit is
    // applied through ApplyUserValue; anything else is ignored.
    virtual void TextEntered(const std::string& text);
    virtual void SetHidden(bool hidden);
    virtual void SetGrayed(bool grayed);
    virtual bool HitTest(int x, int y) const;
    // Clamps the value to 0..1, marks the control for repaint and, when `pushToPlug` and
    // the control has a parameter, hands the value to the plug-in.
    virtual void MarkDirty(bool pushToPlug = true);
    // Clears the repaint mark; a pending one-more-redraw request becomes the new mark.
    virtual void MarkClean();
    virtual bool NeedsRedraw() const;
    // Called by the editor's 40 ms tick.
    virtual void IdleTick() {}
    virtual void ReceiveAuxValue(double /*normalised*/) {}

    // A value chosen by the user elsewhere (prompt, another control): when it differs,
    // sets it, hands it to the plug-in and asks for one more repaint.
    void ApplyUserValue(double normalised);
    void RequestOneMoreRedraw() { redrawRequest_.store(true); }

    double Value() const { return value_.load(); }
    void SetValue(double v) { value_.store(v); }
    int ParamIdx() const { return paramIdx_; }
    const ScreenRect& Rect() const { return rect_; }
    bool IsHidden() const { return hidden_.load(); }
    bool IsGrayed() const { return grayed_.load(); }
    const TextStyle& Style() const { return style_; }
    void SetStyle(const TextStyle& s) { style_ = s; }
    const BlendSetting& Blend() const { return blend_; }
    void SetPromptOnRightClick(bool on) { promptOnRightClick_ = on; }
    bool PromptOnRightClick() const { return promptOnRightClick_; }
    void SetDefaultValue(double normalised) { defaultValue_ = normalised; }
    // A switch counts a double-click as a second press.
    bool DoubleClickAsPress() const { return doubleClickAsPress_; }

    // Set by IGraphics::AddControl.
    void AttachTo(IGraphics* g) { graphics_ = g; }
    IGraphics* Graphics() const { return graphics_; }
    EditorDelegate* Plug() const { return plug_; }

protected:
    EditorDelegate* plug_;
    IGraphics* graphics_ = nullptr;
    ScreenRect rect_;
    int paramIdx_;
    BlendSetting blend_;
    TextStyle style_;
    std::atomic<double> value_{0.0};
    double defaultValue_ = -1.0;
    std::atomic<bool> hidden_{false};
    std::atomic<bool> grayed_{false};
    std::atomic<bool> dirty_{true};
    std::atomic<bool> redrawRequest_{false};
    bool promptOnRightClick_ = false;
    bool doubleClickAsPress_ = false;
};

}  // namespace orlune
