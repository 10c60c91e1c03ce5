#pragma once
// The editor surface: owns the controls (painted in list order) and the ARGB picture they
// paint on, routes mouse input to them, runs the 40 ms tick, loads pictures and fonts
// through the process-wide caches, and reaches menus, the value prompt and links through
// the services the window gives it. Lives as long as the plug-in; windows come and go.
//
// Threads: AddControl only while the plug-in is built (before the host can reach it).
// Painting, input and the tick run on the user-interface thread; ReceiveParameter may run
// on any host thread (it touches only the controls' atomics).

#include <memory>
#include <string>
#include <vector>

#include "framework/EditorInterface.h"
#include "framework/graphics/BitmapHandle.h"
#include "framework/graphics/DrawingKit.h"
#include "framework/graphics/DrawingSurface.h"
#include "framework/graphics/EditorServices.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/ResourceTable.h"
#include "framework/graphics/ScreenRect.h"
#include "framework/graphics/TextStyle.h"

namespace orlune {

class EditorDelegate;
class Font;
class X11EditorWindow;
class MenuRecord;

class IGraphics : public EditorInterface {
public:
    IGraphics(EditorDelegate* plug, int width, int height, int fps, const ResourceTable& resources);
    // The same, owning the plug-in view.
    IGraphics(std::unique_ptr<EditorDelegate> plug, int width, int height, int fps, const ResourceTable& resources);
    ~IGraphics() override;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // The host's window calls (EditorInterface). Without a window system the editor still
    // paints offscreen; OpenWindow then reports false.
    bool OpenWindow(void* parentWindow) override;
    void CloseWindow() override;
    void Idle() override;
    void SetParameterFromPlug(int index, double normalized) override { ReceiveParameter(index, normalized); }
    // The open window, or null.
    X11EditorWindow* Window() const { return window_.get(); }
    int FPS() const { return fps_; }
    int TickMilliseconds() const { return fps_ > 0 ? 1000 / fps_ : 40; }
    EditorDelegate* Plug() const { return plug_; }

    void EnableHoverNotifications(bool on) { hoverEnabled_ = on; }
    bool HoverNotificationsEnabled() const { return hoverEnabled_; }

    // Loads picture `id` of the editor's resources (cached under `name` for the whole
    // process). False, and an empty handle, when the picture is missing.
    bool LoadBitmapResource(BitmapHandle& out, int id, const std::string& name, int frames = 1,
                            bool framesAreHorizontal = false);
    // The same with the size alone, read from the picture's header: the pixels are decoded
    // when a control first draws it (ResolveBitmap), so a picture never shown takes no room.
    bool LoadBitmapResourceLater(BitmapHandle& out, int id, const std::string& name, int frames = 1,
                                 bool framesAreHorizontal = false);
    // Decodes a picture loaded for later (through the process-wide cache); false when it
    // has no pixels and cannot get them.
    bool ResolveBitmap(BitmapHandle& b);

    // Appends the control to the list and takes ownership; returns its index.
    int AddControl(IControl* control);
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    IControl* ControlAt(int i) const;

    // Parameter values from the plug-in reach every control bound to the parameter.
    void ReceiveParameter(int paramIdx, double normalised);
    // Pushes every parameter's current value into its controls (when the editor is attached).
    void ReceiveAllParameters();

    // Painting. Paint repaints the whole picture when any control needs it, clears the
    // marks and returns true; PaintAll repaints unconditionally. Control 0 (the first
    // background) is painted even while hidden; other hidden controls are skipped.
    bool NeedsRepaint() const;
    bool Paint();
    void PaintAll();
    // The editor's pixels, made (black) when first asked for: an editor never drawn holds none.
    DrawingSurface& Surface() { return Canvas(); }
    const DrawingSurface& Surface() const { return Canvas(); }

    // The 40 ms tick: every control's IdleTick, then Paint. True when the picture changed.
    bool Tick();

    // Drawing helpers for controls.
    bool DrawBitmap(const BitmapHandle& b, const ScreenRect& dest, int srcX, int srcY, const BlendSetting& blend);
    bool DrawBitmapFrame(const BitmapHandle& b, const ScreenRect& dest, int frame, const BlendSetting& blend);
    // Draws the text with the style's font, colour and horizontal alignment from the
    // rectangle's top edge, not clipped to the rectangle. False when there is no font.
    bool DrawTextInRect(TextStyle& style, const std::string& text, const ScreenRect& r);
    // The cached font for the style's face, size and weight; also records it in `style`.
    Font* FontForStyle(TextStyle& style);

    // Input, in editor pixels, as the window delivers it.
    void OnMouseDown(int x, int y, const MouseModifiers& mod);
    void OnMouseUp(int x, int y, const MouseModifiers& mod);
    void OnMouseDrag(int x, int y, const MouseModifiers& mod);
    void OnMouseMove(int x, int y, const MouseModifiers& mod);
    void OnMouseLeaveWindow();
    void OnMouseDoubleClick(int x, int y, const MouseModifiers& mod);
    void OnMouseWheel(int x, int y, const MouseModifiers& mod, int notches);
    // Index of the topmost visible, enabled control under the point, or -1.
    int HitControl(int x, int y) const;
    int CapturedControl() const { return captured_; }

    // Services given by the window (or by tests); not owned. Without a presenter a menu is
    // dismissed; without a prompt nothing is entered; without an opener no link opens.
    void SetServices(PopupMenuPresenter* menus, ValuePrompt* prompt, LinkOpener* links);
    MenuRecord* ShowPopupMenu(MenuRecord& menu, const ScreenRect& anchor);
    // Asks the user for a new value of the parameter: a menu of its named values when it
    // has some, else a text field holding its display text; the answer reaches the control.
    void PromptForValue(IControl* control, int paramIdx);
    bool OpenLink(const std::string& url, const std::string& backupUrl, const std::string& failureText);

protected:
    std::unique_ptr<EditorDelegate> ownedPlug_;
    EditorDelegate* plug_;
    int width_;
    int height_;
    int fps_;
    ResourceTable resources_;
    DrawingSurface& Canvas() const;
    mutable DrawingSurface surface_;
    std::vector<std::unique_ptr<IControl>> controls_;
    bool hoverEnabled_ = false;
    int captured_ = -1;
    bool modalShown_ = false;  // a menu or prompt was shown during the current press
    int hovered_ = -1;
    int lastX_ = 0;
    int lastY_ = 0;
    PopupMenuPresenter* menus_ = nullptr;
    ValuePrompt* prompt_ = nullptr;
    LinkOpener* links_ = nullptr;
    // Declared last: the window refers to everything above and goes first.
    std::unique_ptr<X11EditorWindow> window_;
};

}  // namespace orlune
