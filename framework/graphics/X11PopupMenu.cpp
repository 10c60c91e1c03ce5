/*
 * Runs a modal cascade of popup menus as override-redirect windows on the root. Present opens the
 * first level under the anchor, grabs pointer and keyboard on it, and loops over events until a
 * choice or a dismissal. levels_ is a stack of open menus, deepest last. Hover closes every level
 * above the one under the pointer and opens a submenu beside a hot item. OpenLevel and
 * CloseLevelsFrom push and pop the stack, and Paint redraws one level from its MenuLayout. Present
 * sets screenW_ and screenH_, which OpenLevel needs before it places a window.
 */
#include "framework/graphics/X11PopupMenu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

#include "framework/graphics/DrawingKit.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/MenuRecord.h"
#include "framework/graphics/X11Canvas.h"
#include "framework/graphics/X11ModalLoop.h"

namespace orlune {

namespace {

// Colours used only by Paint.
constexpr uint32_t kBack = 0xFF22242Bu;
constexpr uint32_t kEdge = 0xFF5A5E6Cu;
constexpr uint32_t kHot = 0xFF3C6EBEu;
constexpr uint32_t kText = 0xFFECEEF4u;
constexpr uint32_t kDim = 0xFF80848Eu;

}  // namespace

X11PopupMenu::X11PopupMenu(Display* display, Window owner, std::function<bool(XEvent&)> ownerEvents)
    : display_(display), owner_(owner), ownerEvents_(std::move(ownerEvents)) {}

// Lays out, places, creates, maps and paints one menu window and pushes it as the new deepest
// level. It returns false, without creating a window, when the layout yields no items.
bool X11PopupMenu::OpenLevel(MenuRecord* menu, int x, int y, int alignRightTo) {
    Level l;
    l.menu = menu;
    // Offering the layout the screen height less 8 is what lets a tall menu be split into columns.
    l.layout = MenuLayout::For(*menu, FontCache::Get("Verdana", MenuLayout::kTextSize, false), screenH_ - 8);
    if (l.layout.items.empty()) return false;
    // Keep the menu on the screen: flip to the left of its parent when it would leave the
    // right edge, move up when it would leave the bottom.
    if (x + l.layout.width > screenW_) x = alignRightTo >= 0 ? alignRightTo - l.layout.width : screenW_ - l.layout.width;
    l.x = std::max(0, x);
    // The outer max keeps the clamp range valid when the menu is taller than the screen; it then
    // pins the menu to the top.
    l.y = std::clamp(y, 0, std::max(0, screenH_ - l.layout.height));
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes a{};
    // Override-redirect keeps the window manager from decorating or moving the menu.
    a.override_redirect = True;
    a.save_under = True;
    a.event_mask = ExposureMask;
    a.background_pixel = BlackPixel(display_, screen);
    a.border_pixel = BlackPixel(display_, screen);
    a.colormap = DefaultColormap(display_, screen);
    l.window = XCreateWindow(display_, RootWindow(display_, screen), l.x, l.y, static_cast<unsigned>(l.layout.width),
                             static_cast<unsigned>(l.layout.height), 0, DefaultDepth(display_, screen), InputOutput,
                             DefaultVisual(display_, screen),
                             CWOverrideRedirect | CWSaveUnder | CWEventMask | CWBackPixel | CWBorderPixel | CWColormap,
                             &a);
    XMapRaised(display_, l.window);
    // Pushed before painting so that the onShown level index matches the window's position in
    // levels_.
    levels_.push_back(l);
    Paint(levels_.back());
    XFlush(display_);
    if (onShown) onShown(l.window, static_cast<int>(levels_.size()) - 1, l.layout);
    return true;
}

// Destroys windows from the deepest level down until only `level` levels remain; 0 closes them
// all.
void X11PopupMenu::CloseLevelsFrom(size_t level) {
    while (levels_.size() > level) {
        XDestroyWindow(display_, levels_.back().window);
        levels_.pop_back();
    }
}

void X11PopupMenu::Paint(const Level& l) {
    // The surface starts in the edge colour, and the inset fill leaves that colour as a one-pixel
    // frame.
    DrawingSurface s(l.layout.width, l.layout.height, kEdge);
    FillRect(s, {1, 1, s.Width() - 1, s.Height() - 1}, kBack);
    Font* font = FontCache::Get("Verdana", MenuLayout::kTextSize, false);
    Font* bold = FontCache::Get("Verdana", MenuLayout::kTextSize, true);
    for (int i = 0; i < l.menu->ItemCount(); ++i) {
        const MenuItemRecord* item = l.menu->Item(i);
        // Relies on the layout having one rectangle per menu item, in the same order.
        const ScreenRect r = l.layout.items[static_cast<size_t>(i)];
        if (item->GetFlags() & MenuItemRecord::Separator) {
            FillRect(s, {r.L + 6, (r.T + r.B) / 2, r.R - 6, (r.T + r.B) / 2 + 1}, kEdge);
            continue;
        }
        // Only a selectable item shows the highlight, even when it is the hot index.
        const bool hot = i == l.hot && item->Selectable();
        if (hot) FillRoundedRect(s, {r.L + 1, r.T + 1, r.R - 1, r.B - 1}, 3.0f, kHot);
        const uint32_t ink = item->Selectable() ? kText : kDim;
        Font* f = (item->GetFlags() & MenuItemRecord::Title) ? bold : font;
        // Text starts 22 pixels in, leaving room for the check mark drawn at 6 to 20.
        if (f != nullptr) f->DrawString(s, item->Text(), {r.L + 22, r.T + 2, r.R - 24, r.B}, Font::AlignLeft, ink);
        if ((item->GetFlags() & MenuItemRecord::Checked) && font != nullptr)
            font->DrawString(s, "\xE2\x9C\x93", {r.L + 6, r.T + 2, r.L + 20, r.B}, Font::AlignLeft, ink);
        if (item->Submenu() != nullptr) {
            // Draws a submenu arrow from two strokes meeting 4 pixels right of x0 at the item's
            // vertical centre.
            const float cy = static_cast<float>(r.T + r.B) * 0.5f - 0.5f;
            const float x0 = static_cast<float>(r.R - 14);
            DrawLine(s, x0, cy - 4.0f, x0 + 4.0f, cy, 1.5f, ink);
            DrawLine(s, x0 + 4.0f, cy, x0, cy + 4.0f, 1.5f, ink);
        }
    }
    const int screen = DefaultScreen(display_);
    X11Canvas canvas(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen));
    GC gc = XCreateGC(display_, l.window, 0, nullptr);
    canvas.Put(l.window, gc, s);
    XFreeGC(display_, gc);
}

// Searches the deepest level first, because a submenu may overlap its parent and the one on top
// must win.
std::pair<int, int> X11PopupMenu::Locate(int rootX, int rootY) const {
    for (int i = static_cast<int>(levels_.size()) - 1; i >= 0; --i) {
        const Level& l = levels_[static_cast<size_t>(i)];
        const ScreenRect r{l.x, l.y, l.x + l.layout.width, l.y + l.layout.height};
        if (r.Contains(rootX, rootY)) return {i, l.layout.ItemAt(rootX - l.x, rootY - l.y)};
    }
    return {-1, -1};
}

void X11PopupMenu::Hover(int level, int item) {
    if (level < 0) return;
    Level& l = levels_[static_cast<size_t>(level)];
    // Re-hovering the same item does nothing, so motion within one item neither repaints nor
    // reopens its submenu.
    if (item == l.hot) return;
    l.hot = item;
    // Any deeper level belongs to the previously hot item and is closed before the repaint.
    CloseLevelsFrom(static_cast<size_t>(level) + 1);
    Paint(levels_[static_cast<size_t>(level)]);
    const MenuItemRecord* it = l.menu->Item(item);
    if (it != nullptr && it->Submenu() != nullptr && !(it->GetFlags() & MenuItemRecord::Disabled)) {
        // Copied rather than kept as a reference, because OpenLevel's push_back may reallocate
        // levels_. For example, with the parent at x 100 and the item spanning 0 to 200, the
        // submenu tries x 298; if it is 150 wide on a 400 pixel screen, it flips to 102 - 150 =
        // -48, then is clamped to 0.
        const Level parent = levels_[static_cast<size_t>(level)];
        const ScreenRect r = parent.layout.items[static_cast<size_t>(item)];
        // Placed 2 pixels up so that the submenu's first item lines up with the hovered item.
        OpenLevel(it->Submenu(), parent.x + r.R - 2, parent.y + r.T - 2, parent.x + r.L + 2);
    }
    XFlush(display_);
}

MenuRecord* X11PopupMenu::Present(MenuRecord& menu, const ScreenRect& anchor) {
    // An empty menu returns nothing without touching the display.
    if (menu.ItemCount() == 0) return nullptr;
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    screenW_ = DisplayWidth(display_, screen);
    screenH_ = DisplayHeight(display_, screen);
    int rx = 0, ry = 0;
    Window child = 0;
    // The menu's top left is the anchor's bottom left, converted from owner to root coordinates.
    XTranslateCoordinates(display_, owner_, root, anchor.L, anchor.B, &rx, &ry, &child);
    if (!OpenLevel(&menu, rx, ry, -1)) return nullptr;
    const Window grabber = levels_[0].window;
    // With owner_events False, every pointer event goes to the first level's window; the code
    // therefore reads only x_root and y_root.
    const bool grabbed = XGrabPointer(display_, grabber, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                      GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XGrabKeyboard(display_, grabber, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    MenuRecord* chosen = nullptr;
    bool done = !grabbed;  // without the pointer a click elsewhere could never end the menu
    bool moved = false;
    while (!done) {
        XEvent e;
        // A timeout only loops again; the menu ends through events alone, including the owner
        // handler returning false.
        if (!X11ModalLoop::NextEvent(display_, e)) continue;
        switch (e.type) {
            case Expose: {
                bool ours = false;
                for (const Level& l : levels_)
                    if (l.window == e.xexpose.window) {
                        ours = true;
                        // Repaints once per expose series, on its last event (count 0).
                        if (e.xexpose.count == 0) Paint(l);
                    }
                // Exposures of other windows go to the owner; a false return means the owner is
                // gone and ends the menu.
                if (!ours && ownerEvents_ && !ownerEvents_(e)) done = true;
                break;
            }
            case MotionNotify: {
                moved = true;
                const auto [level, item] = Locate(e.xmotion.x_root, e.xmotion.y_root);
                Hover(level, item);
                break;
            }
            case ButtonPress: {
                const auto [level, item] = Locate(e.xbutton.x_root, e.xbutton.y_root);
                if (level < 0) done = true;  // a press outside every menu dismisses
                else Hover(level, item);
                break;
            }
            case ButtonRelease: {
                const auto [level, item] = Locate(e.xbutton.x_root, e.xbutton.y_root);
                // A release outside every menu neither chooses nor dismisses.
                if (level < 0) break;
                MenuRecord* m = levels_[static_cast<size_t>(level)].menu;
                const MenuItemRecord* it = m->Item(item);
                // The release of the press that opened the menu chooses nothing unless the
                // pointer has moved into the menu since.
                if (it != nullptr && it->Selectable() && it->Submenu() == nullptr && (moved || e.xbutton.send_event)) {
                    m->SetChosenIndex(item);
                    chosen = m;
                    done = true;
                }
                break;
            }
            case KeyPress: {
                // Index 0 gives the unshifted keysym, so modifiers do not change which key is
                // matched.
                const KeySym k = XLookupKeysym(&e.xkey, 0);
                if (k == XK_Escape) done = true;
                if (k == XK_Return || k == XK_KP_Enter) {
                    // Return acts on the hot item of the deepest open level, and it ends the menu
                    // even when that item cannot be chosen.
                    const Level& l = levels_.back();
                    const MenuItemRecord* it = l.menu->Item(l.hot);
                    if (it != nullptr && it->Selectable() && it->Submenu() == nullptr) {
                        l.menu->SetChosenIndex(l.hot);
                        chosen = l.menu;
                    }
                    done = true;
                }
                break;
            }
            default:
                // A false return from the owner handler means its window is gone and dismisses the
                // menu.
                if (ownerEvents_ && !ownerEvents_(e)) done = true;
                break;
        }
    }
    // Grabs are released and every level window is destroyed before returning, on both the chosen
    // and the dismissed path.
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    CloseLevelsFrom(0);
    XFlush(display_);
    return chosen;
}

}  // namespace orlune
