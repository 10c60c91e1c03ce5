/*
 * Gives controls their default input handling and value bookkeeping. Values from the plug-in
 * (ReceiveValue) or from the user (ApplyUserValue, TextEntered, double-click) are stored only when
 * finite. MarkDirty then clamps the value to 0..1 and sets the repaint mark, and only user values
 * are handed back to the plug-in. MarkClean turns a pending one-more-redraw request into the next
 * mark.
 */
#include "framework/graphics/IControl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "framework/graphics/EditorDelegate.h"
#include "framework/graphics/IGraphics.h"

namespace orlune {

IControl::IControl(EditorDelegate* plug, const ScreenRect& rect, int paramIdx, BlendSetting blend)
    : plug_(plug), rect_(rect), paramIdx_(paramIdx), blend_(blend) {}

void IControl::MouseDown(int, int, const MouseModifiers& mod) {
    if (mod.R && promptOnRightClick_ && graphics_ != nullptr) graphics_->PromptForValue(this, paramIdx_);
}

void IControl::MouseUp(int, int, const MouseModifiers&) {}

void IControl::MouseDrag(int, int, int, int, const MouseModifiers&) {}

void IControl::MouseDoubleClick(int, int, const MouseModifiers&) {
    if (defaultValue_ >= 0.0) {
        value_.store(defaultValue_);
        MarkDirty(true);
    }
}

void IControl::MouseWheel(int, int, const MouseModifiers&, int) {}

bool IControl::KeyDown(int, int, int) { return false; }

void IControl::MouseHover(int, int, const MouseModifiers&) {}

void IControl::MouseLeave() {}

void IControl::ReceiveValue(double normalised) {
    if (!std::isfinite(normalised)) return;
    // The comparison is against the stored, already clamped value: a repeated 1.5 is compared with
    // 1.0, so it is stored and repainted again each time.
    if (value_.load() != normalised) {
        value_.store(normalised);
        MarkDirty(false);
        RequestOneMoreRedraw();
    }
}

void IControl::TextEntered(const std::string& text) {
    if (plug_ == nullptr || paramIdx_ < 0) return;
    // The whole text must be one number (surrounding blanks allowed), finite.
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared so an ERANGE left by earlier code is not taken for this call's overflow.
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return;
    // Converts from the parameter's own unit to its 0..1 position before applying.
    const double n = plug_->ParameterToNormalised(paramIdx_, v);
    if (std::isfinite(n)) ApplyUserValue(n);
}

void IControl::SetHidden(bool hidden) {
    hidden_.store(hidden);
    RequestOneMoreRedraw();
    MarkDirty(false);
}

void IControl::SetGrayed(bool grayed) {
    grayed_.store(grayed);
    MarkDirty(false);
}

bool IControl::HitTest(int x, int y) const { return rect_.Contains(x, y); }

void IControl::MarkDirty(bool pushToPlug) {
    double v = value_.load();
    if (!std::isfinite(v)) v = 0.0;
    v = std::clamp(v, 0.0, 1.0);
    value_.store(v);
    dirty_.store(true);
    if (pushToPlug && paramIdx_ >= 0 && plug_ != nullptr) plug_->SetParameterFromEditor(paramIdx_, v);
}

// A request made while dirty keeps the control dirty for exactly one more paint, since exchange
// also clears the request.
void IControl::MarkClean() { dirty_.store(redrawRequest_.exchange(false)); }

bool IControl::NeedsRedraw() const { return dirty_.load(); }

void IControl::ApplyUserValue(double normalised) {
    if (!std::isfinite(normalised)) return;
    if (value_.load() != normalised) {
        value_.store(normalised);
        MarkDirty(true);
        RequestOneMoreRedraw();
    }
}

}  // namespace orlune
