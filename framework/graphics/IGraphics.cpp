/*
 * Implements the editor surface. Controls live in an owned list whose index gives both paint order
 * (lowest first) and hit priority (highest first). A press picks the topmost visible, enabled
 * control, records it in captured_ and brackets the gesture with BeginParameterEdit and
 * EndParameterEdit; drags and the release go to that captured control. Paint clears every
 * control's mark and redraws the whole list onto a surface created on first use. Menus, the value
 * prompt and links go through services the window installs on open and removes on close.
 */
#include "framework/graphics/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/graphics/BitmapCache.h"
#include "framework/graphics/EditorDelegate.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/MenuRecord.h"
#include "framework/graphics/PngCodec.h"
#include "framework/graphics/X11EditorWindow.h"

namespace orlune {

IGraphics::IGraphics(EditorDelegate* plug, int width, int height, int fps, const ResourceTable& resources)
    : plug_(plug),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      fps_(fps),
      resources_(resources) {}

DrawingSurface& IGraphics::Canvas() const {
    // Made at the editor's size, filled opaque black; the constructor keeps width_ and height_ at
    // least 1.
    if (surface_.Width() == 0) surface_.Resize(width_, height_, 0xFF000000u);
    return surface_;
}

IGraphics::IGraphics(std::unique_ptr<EditorDelegate> plug, int width, int height, int fps,
                     const ResourceTable& resources)
    : IGraphics(plug.get(), width, height, fps, resources) {
    // The delegating constructor already stored the raw pointer; this only takes ownership, so
    // plug_ stays valid for the editor's life.
    ownedPlug_ = std::move(plug);
}

IGraphics::~IGraphics() = default;

bool IGraphics::OpenWindow(void* parentWindow) {
    // A second open without a close first replaces the window.
    CloseWindow();
    // The host's parent handle arrives as a pointer and is passed on as an integer window id.
    window_ = X11EditorWindow::Open(*this, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow)));
    if (!window_) return false;
    SetServices(&window_->Menus(), &window_->Prompt(), &window_->Links());
    return true;
}

void IGraphics::CloseWindow() {
    // Cleared first, because the services point into the window that is reset below.
    SetServices(nullptr, nullptr, nullptr);
    captured_ = -1;
    // A press in progress is dropped and the hovered control gets its MouseLeave before the window
    // goes.
    OnMouseLeaveWindow();
    window_.reset();
}

void IGraphics::Idle() {
    if (window_) window_->Idle();
}

bool IGraphics::LoadBitmapResource(BitmapHandle& out, int id, const std::string& name, int frames,
                                   bool framesAreHorizontal) {
    // Reset first so a failed load leaves an empty handle, not a stale one.
    out = BitmapHandle{};
    const DrawingSurface* s = BitmapCache::Get(name, id, resources_);
    if (s == nullptr) return false;
    out.bitmap = s;
    out.W = s->Width();
    out.H = s->Height();
    out.N = std::max(frames, 1);
    out.framesAreHorizontal = framesAreHorizontal;
    return true;
}

bool IGraphics::LoadBitmapResourceLater(BitmapHandle& out, int id, const std::string& name, int frames,
                                        bool framesAreHorizontal) {
    out = BitmapHandle{};
    const EmbeddedResource* res = resources_.Find(id);
    int w = 0, h = 0;
    // Only the header is read here; no pixels are decoded.
    if (res == nullptr || !PngCodec::ReadSize(res->data, res->size, w, h)) return false;
    out.W = w;
    out.H = h;
    out.N = std::max(frames, 1);
    out.framesAreHorizontal = framesAreHorizontal;
    // A nonzero resourceId with a null bitmap is what ResolveBitmap treats as pending.
    out.resourceId = id;
    out.cacheKey = name;
    return true;
}

bool IGraphics::ResolveBitmap(BitmapHandle& b) {
    if (b.bitmap == nullptr && b.resourceId != 0) {
        b.bitmap = BitmapCache::Get(b.cacheKey, b.resourceId, resources_);
        b.resourceId = 0;  // decoded, or never decodable: not tried again
    }
    return b.bitmap != nullptr;
}

int IGraphics::AddControl(IControl* control) {
    controls_.emplace_back(control);
    control->AttachTo(this);
    return ControlCount() - 1;
}

IControl* IGraphics::ControlAt(int i) const {
    return i >= 0 && i < ControlCount() ? controls_[static_cast<size_t>(i)].get() : nullptr;
}

void IGraphics::ReceiveParameter(int paramIdx, double normalised) {
    if (paramIdx < 0) return;
    for (auto& c : controls_)
        if (c->ParamIdx() == paramIdx) c->ReceiveValue(normalised);
}

void IGraphics::ReceiveAllParameters() {
    if (plug_ == nullptr) return;
    const int n = plug_->ParameterCount();
    for (auto& c : controls_) {
        const int p = c->ParamIdx();
        // Controls with no parameter (-1) or an index past the plug-in's count are skipped.
        if (p >= 0 && p < n) c->ReceiveValue(plug_->ParameterNormalised(p));
    }
}

bool IGraphics::NeedsRepaint() const {
    return std::any_of(controls_.begin(), controls_.end(), [](const auto& c) { return c->NeedsRedraw(); });
}

bool IGraphics::Paint() {
    // The marks are cleared before painting, so a value written by another thread while
    // the picture is painted leaves a fresh mark for the next tick.
    bool any = false;
    for (auto& c : controls_) {
        // Every mark is cleared even after one is found, so none carries into the next tick unless
        // MarkClean restores a pending request.
        if (c->NeedsRedraw()) any = true;
        c->MarkClean();
    }
    if (!any) return false;
    PaintAll();
    return true;
}

void IGraphics::PaintAll() {
    for (size_t i = 0; i < controls_.size(); ++i) {
        IControl* c = controls_[i].get();
        if (i == 0 || !c->IsHidden()) c->Paint(*this);
    }
}

bool IGraphics::Tick() {
    // IdleTick runs first, so changes a control makes in its tick are painted in the same tick.
    for (auto& c : controls_) c->IdleTick();
    return Paint();
}

bool IGraphics::DrawBitmap(const BitmapHandle& b, const ScreenRect& dest, int srcX, int srcY,
                           const BlendSetting& blend) {
    if (b.bitmap == nullptr) return false;
    // The source rectangle has the destination's size, placed at (srcX, srcY) in the picture.
    Blit(Canvas(), *b.bitmap, dest.L, dest.T, ScreenRect{srcX, srcY, srcX + dest.W(), srcY + dest.H()}, blend);
    return true;
}

bool IGraphics::DrawBitmapFrame(const BitmapHandle& b, const ScreenRect& dest, int frame,
                                const BlendSetting& blend) {
    if (b.bitmap == nullptr) return false;
    // Frames are numbered from 1; for example, with horizontal frames 30 pixels wide, frame 3
    // starts at srcX = 2 × 30 = 60.
    const int f = std::clamp(frame, 1, std::max(b.N, 1));
    int srcX = 0, srcY = 0;
    if (b.framesAreHorizontal)
        srcX = (f - 1) * b.FrameWidth();
    else
        srcY = (f - 1) * b.FrameHeight();
    // Never read past the frame into its neighbour.
    const ScreenRect d{dest.L, dest.T, dest.L + std::min(dest.W(), b.FrameWidth()),
                       dest.T + std::min(dest.H(), b.FrameHeight())};
    return DrawBitmap(b, d, srcX, srcY, blend);
}

Font* IGraphics::FontForStyle(TextStyle& style) {
    Font* f = FontCache::Get(style.face, style.size, style.weight == TextStyle::Weight::Bold);
    // Recorded even when null, so a failed lookup is tried again on the next draw.
    style.font = f;
    return f;
}

bool IGraphics::DrawTextInRect(TextStyle& style, const std::string& text, const ScreenRect& r) {
    // Empty text counts as drawn and needs no font.
    if (text.empty()) return true;
    Font* f = style.font != nullptr ? style.font : FontForStyle(style);
    if (f == nullptr) return false;
    // Any alignment other than Center and Far draws from the left.
    const int flags = style.align == TextStyle::Align::Center ? Font::AlignCenter
                      : style.align == TextStyle::Align::Far  ? Font::AlignRight
                                                              : Font::AlignLeft;
    f->DrawString(Canvas(), text, r, flags, style.color.Packed());
    return true;
}

int IGraphics::HitControl(int x, int y) const {
    // Searched from the last control down, so the control painted on top wins the hit.
    for (int i = ControlCount() - 1; i >= 0; --i) {
        const IControl* c = controls_[static_cast<size_t>(i)].get();
        if (!c->IsHidden() && !c->IsGrayed() && c->HitTest(x, y)) return i;
    }
    return -1;
}

void IGraphics::OnMouseDown(int x, int y, const MouseModifiers& mod) {
    const int i = HitControl(x, y);
    // Set even to -1 on a miss, so a later drag or release reaches no control.
    captured_ = i;
    lastX_ = x;
    lastY_ = y;
    if (i < 0) return;
    IControl* c = ControlAt(i);
    // The edit opens before MouseDown, so value changes made by the press fall inside it.
    if (plug_ != nullptr && c->ParamIdx() >= 0) plug_->BeginParameterEdit(c->ParamIdx());
    // Cleared so ShowPopupMenu or PromptForValue can set it during this press.
    modalShown_ = false;
    c->MouseDown(x, y, mod);
    if (modalShown_) {
        // A menu or prompt took the button's release: the press is over.
        captured_ = -1;
        if (plug_ != nullptr && c->ParamIdx() >= 0) plug_->EndParameterEdit(c->ParamIdx());
    }
}

void IGraphics::OnMouseUp(int x, int y, const MouseModifiers& mod) {
    IControl* c = ControlAt(captured_);
    // Released before the control is called, so later drags reach nothing.
    captured_ = -1;
    if (c == nullptr) return;
    c->MouseUp(x, y, mod);
    if (plug_ != nullptr && c->ParamIdx() >= 0) plug_->EndParameterEdit(c->ParamIdx());
}

void IGraphics::OnMouseDrag(int x, int y, const MouseModifiers& mod) {
    IControl* c = ControlAt(captured_);
    if (c == nullptr) return;
    const int dx = x - lastX_;
    const int dy = y - lastY_;
    // Zero-movement events are dropped, so the last position advances only with a delivered drag;
    // for example, a move from (10,10) to (13,9) gives dx 3, dy -1.
    if (dx == 0 && dy == 0) return;
    lastX_ = x;
    lastY_ = y;
    c->MouseDrag(x, y, dx, dy, mod);
}

void IGraphics::OnMouseMove(int x, int y, const MouseModifiers& mod) {
    if (!hoverEnabled_) return;
    const int i = HitControl(x, y);
    // MouseLeave goes to the previous control only when the hovered index changes; moving within
    // one control only hovers.
    if (i != hovered_) {
        if (IControl* old = ControlAt(hovered_)) old->MouseLeave();
        hovered_ = i;
    }
    if (IControl* c = ControlAt(i)) c->MouseHover(x, y, mod);
}

void IGraphics::OnMouseLeaveWindow() {
    if (IControl* old = ControlAt(hovered_)) old->MouseLeave();
    hovered_ = -1;
}

void IGraphics::OnMouseDoubleClick(int x, int y, const MouseModifiers& mod) {
    const int i = HitControl(x, y);
    if (i < 0) return;
    IControl* c = ControlAt(i);
    // Such controls get a full press instead, with its capture and its BeginParameterEdit.
    if (c->DoubleClickAsPress()) {
        OnMouseDown(x, y, mod);
        return;
    }
    captured_ = i;
    lastX_ = x;
    lastY_ = y;
    // Like a press, the double-click is a gesture the release ends.
    if (plug_ != nullptr && c->ParamIdx() >= 0) plug_->BeginParameterEdit(c->ParamIdx());
    c->MouseDoubleClick(x, y, mod);
}

void IGraphics::OnMouseWheel(int x, int y, const MouseModifiers& mod, int notches) {
    // A zero-notch event reaches no control.
    if (notches == 0) return;
    if (IControl* c = ControlAt(HitControl(x, y))) c->MouseWheel(x, y, mod, notches);
}

void IGraphics::SetServices(PopupMenuPresenter* menus, ValuePrompt* prompt, LinkOpener* links) {
    menus_ = menus;
    prompt_ = prompt;
    links_ = links;
}

MenuRecord* IGraphics::ShowPopupMenu(MenuRecord& menu, const ScreenRect& anchor) {
    // Cleared first, so a caller reading ChosenIndex after a dismissal sees -1.
    menu.SetChosenIndex(-1);
    if (menus_ == nullptr || menu.ItemCount() == 0) return nullptr;
    // Marked before presenting, because the presenter may take the button's release.
    modalShown_ = true;
    MenuRecord* chosen = menus_->Present(menu, anchor);
    if (chosen == nullptr) return nullptr;
    // A presenter must name an existing, selectable item of the menu it returns.
    const MenuItemRecord* item = chosen->Item(chosen->ChosenIndex());
    // Anything else the presenter returns counts as a dismissal.
    if (item == nullptr || !item->Selectable() || item->Submenu() != nullptr) return nullptr;
    return chosen;
}

void IGraphics::PromptForValue(IControl* control, int paramIdx) {
    if (control == nullptr || plug_ == nullptr || paramIdx < 0 || paramIdx >= plug_->ParameterCount()) return;
    const std::vector<EditorDelegate::NamedValue> named = plug_->ParameterNamedValues(paramIdx);
    if (!named.empty()) {
        MenuRecord menu;
        const double current = plug_->ParameterValue(paramIdx);
        for (const auto& nv : named) {
            // The current value is floored first; for example, 2.7 checks the item whose value is
            // 2.
            menu.AppendItem(MenuItemRecord(nv.name)).SetChecked(std::floor(current) == nv.value);
        }
        MenuRecord* chosen = ShowPopupMenu(menu, control->Rect());
        // Only a choice from this top-level menu is applied; its items were appended one per named
        // value in order, so ChosenIndex indexes `named`.
        if (chosen == &menu) {
            const double v = named[static_cast<size_t>(menu.ChosenIndex())].value;
            control->ApplyUserValue(plug_->ParameterToNormalised(paramIdx, v));
        }
        return;
    }
    if (prompt_ == nullptr) return;
    // A field at least wide and tall enough for a number, centred on the control.
    const ScreenRect r = control->Rect();
    const int w = std::max(r.W(), 64), h = 18;
    const int cx = (r.L + r.R) / 2, cy = (r.T + r.B) / 2;
    // For example, a 40×20 control at (100,50) has centre (120,60) and a width raised to 64,
    // giving a field from (88,51) to (152,69).
    const ScreenRect field{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
    TextStyle style;
    style.size = 12;
    std::string text;
    // Set before the prompt, which takes the release just as a menu does.
    modalShown_ = true;
    // Text reaches the control only when Prompt returns true; TextEntered parses it.
    if (prompt_->Prompt(field, plug_->ParameterDisplayText(paramIdx), style, text)) control->TextEntered(text);
}

bool IGraphics::OpenLink(const std::string& url, const std::string& backupUrl, const std::string& failureText) {
    if (links_ == nullptr) return false;
    // The main link is tried first, then the backup, skipping empty ones; failure is reported only
    // when neither opens.
    if (!url.empty() && links_->Open(url)) return true;
    if (!backupUrl.empty() && links_->Open(backupUrl)) return true;
    links_->ReportFailure(failureText);
    return false;
}

}  // namespace orlune
