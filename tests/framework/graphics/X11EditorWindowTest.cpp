#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IKnobControl.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/MenuRecord.h"
#include "framework/graphics/SnapshotDir.h"
#include "framework/graphics/X11EditorWindow.h"
#include "framework/graphics/X11ErrorTrap.h"
#include "framework/graphics/XvfbServer.h"
#include "resources/EditorImages.h"
#include "tools/host/WindowPicture.h"

using namespace orlune;

namespace {

class Block : public IControl {
public:
    Block(EditorDelegate* p, ScreenRect r, uint32_t c) : IControl(p, r), c_(c) {}
    bool Paint(IGraphics& g) override {
        FillRect(g.Surface(), rect_, c_);
        DrawFilledCircle(g.Surface(), float(rect_.L + 20), float(rect_.T + 20), 12, 0xFFFFFFFFu);
        return true;
    }

private:
    uint32_t c_;
};

class Knob : public IKnobControl {
public:
    using IKnobControl::IKnobControl;
    bool Paint(IGraphics&) override { return true; }
};

// The test's own connection, a top-level parent window standing in for the host's, and
// an editor with a background, a switch and a knob. Every top-level window is kept
// offscreen, so that what a window shows is read as drawn, not from the screen.
class X11EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(orlune::host::WindowPicture::KeepTopLevels(host));
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 10, 10, 600, 325, 0, 0, 0);
        XMapWindow(host, parent);
        XSync(host, False);
        g.AddControl(new Block(&plug, {0, 0, 600, 325}, 0xFF203040u));
        BitmapHandle mute;
        ASSERT_TRUE(g.LoadBitmapResource(mute, 105, "resources/img/Orlune_buttons_mute.png", 2));
        sw = new ISwitchControl(&plug, 168, 100, 1, mute);
        g.AddControl(sw);
        knob = new Knob(&plug, {40, 140, 92, 192}, 2);
        knob->SetPromptOnRightClick(true);
        g.AddControl(knob);
        g.AddControl(new Block(&plug, {300, 200, 360, 240}, 0xFFC04020u));
    }
    void TearDown() override {
        g.CloseWindow();
        if (host != nullptr) XCloseDisplay(host);
    }
    void* ParentHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }
    Window Child() const { return g.Window()->WindowId(); }
    // The editor's requests (a menu window it just made) reach the server before the
    // test's own connection refers to what they made.
    void SyncEditor() { XSync(g.Window()->GetDisplay(), False); }
    void Pump(int times = 5) {
        for (int i = 0; i < times; ++i) g.Idle();
    }
    // Sends a pointer event to `w` as if the X server had (the window's owner receives it).
    void SendButton(Window w, int type, unsigned button, int x, int y, int rootX = 0, int rootY = 0) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = host;
        e.xbutton.window = w;
        e.xbutton.button = button;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.same_screen = True;
        e.xbutton.time = ++time;
        XSendEvent(host, w, False, 0, &e);
        XSync(host, False);
    }
    void SendMotion(Window w, int rootX, int rootY) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = host;
        e.xmotion.window = w;
        e.xmotion.x_root = rootX;
        e.xmotion.y_root = rootY;
        e.xmotion.same_screen = True;
        XSendEvent(host, w, False, 0, &e);
        XSync(host, False);
    }
    void SendKey(Window w, KeySym k) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = host;
        e.xkey.window = w;
        e.xkey.keycode = XKeysymToKeycode(host, k);
        e.xkey.same_screen = True;
        XSendEvent(host, w, False, 0, &e);
        XSync(host, False);
    }
    // What `w`, inside the top-level window `top`, shows.
    DrawingSurface Capture(Window top, Window w, int width, int height) {
        return orlune::host::WindowPicture::Read(host, top, w, width, height);
    }

    Display* host = nullptr;
    Window parent = 0;
    Time time = 1000;
    FakeEditorDelegate plug{4};
    IGraphics g{&plug, 600, 325, 25, EditorImages()};
    ISwitchControl* sw = nullptr;
    Knob* knob = nullptr;
};

}  // namespace

TEST_F(X11EditorWindowTest, ShowsTheOffscreenPictureAndTakesClicks) {
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));
    Pump();
    const DrawingSurface shot = Capture(parent, Child(), 600, 325);
    SaveSnapshot("window-capture.png", shot);
    int mismatches = 0;
    for (int y = 0; y < 325; ++y)
        for (int x = 0; x < 600; ++x) mismatches += (shot.Pixel(x, y) & 0xFFFFFFu) != (g.Surface().Pixel(x, y) & 0xFFFFFFu);
    EXPECT_EQ(mismatches, 0);

    // Clicks reach the controls; a quick second press is a double-click.
    SendButton(Child(), ButtonPress, Button1, 170, 105);
    SendButton(Child(), ButtonRelease, Button1, 170, 105);
    Pump();
    EXPECT_DOUBLE_EQ(sw->Value(), 1.0);
    ASSERT_FALSE(plug.fromEditor.empty());
    EXPECT_EQ(plug.fromEditor.back(), (std::pair<int, double>{1, 1.0}));
    // A quick second press at the same place is a double-click: the switch takes it as a press.
    SendButton(Child(), ButtonPress, Button1, 171, 106);
    SendButton(Child(), ButtonRelease, Button1, 171, 106);
    Pump();
    EXPECT_DOUBLE_EQ(sw->Value(), 0.0);
    // Wheel up over the knob: one notch up.
    SendButton(Child(), ButtonPress, Button4, 60, 160);
    Pump();
    EXPECT_NEAR(knob->Value(), 0.01, 1e-12);

    // A real pointer click through the server (XTEST), when xdotool is there.
    if (std::system("command -v xdotool > /dev/null 2>&1") != 0) return;
    const std::string cmd = "xdotool mousemove --window " + std::to_string(Child()) + " 175 108 click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    XSync(host, False);
    // The server delivers another client's input in its own time: wait for it (about 2 s at most).
    for (int i = 0; i < 200 && sw->Value() == 0.0; ++i) {
        Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_DOUBLE_EQ(sw->Value(), 1.0);
}

// A flood of events (here key presses the editor ignores, then a click) is worked off over
// several idle calls: each call returns with the rest still queued, and the click that
// came last is handled once its turn comes.
TEST_F(X11EditorWindowTest, IdleHandlesABoundedNumberOfEventsPerCall) {
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));
    Pump();
    constexpr int kFlood = 3000;
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = host;
    key.xkey.window = Child();
    key.xkey.keycode = XKeysymToKeycode(host, XK_a);
    key.xkey.same_screen = True;
    for (int i = 0; i < kFlood; ++i) XSendEvent(host, Child(), False, 0, &key);
    SendButton(Child(), ButtonPress, Button1, 170, 105);
    SendButton(Child(), ButtonRelease, Button1, 170, 105);
    SyncEditor();  // every event is in the editor's queue

    g.Idle();
    EXPECT_GT(XPending(g.Window()->GetDisplay()), 0);
    EXPECT_DOUBLE_EQ(sw->Value(), 0.0);
    int calls = 1;
    while (XPending(g.Window()->GetDisplay()) > 0 && calls <= kFlood) {
        g.Idle();
        ++calls;
    }
    EXPECT_EQ(XPending(g.Window()->GetDisplay()), 0);
    EXPECT_GE(calls, 4);
    EXPECT_DOUBLE_EQ(sw->Value(), 1.0);
}

TEST_F(X11EditorWindowTest, CloseReopenTwiceAndVanishedParentsAreHarmless) {
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));
    Pump();
    g.CloseWindow();
    g.CloseWindow();  // a second close does nothing
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));  // opened twice: the first window is replaced
    Pump();
    Window children_root, children_parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(host, parent, &children_root, &children_parent, &children, &n);
    EXPECT_EQ(n, 1u);
    if (children != nullptr) XFree(children);
    // The host destroys its window before closing the editor.
    XDestroyWindow(host, parent);
    XSync(host, False);
    Pump();
    g.CloseWindow();
    // A parent that never existed: no window, no crash.
    EXPECT_FALSE(g.OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(0x3FFFFF1))));
    EXPECT_EQ(g.Window(), nullptr);
    // Without any parent the editor opens as a top-level window.
    ASSERT_TRUE(g.OpenWindow(nullptr));
    Pump();
}

TEST_F(X11EditorWindowTest, MenusAndValuePrompt) {
    ASSERT_TRUE(g.OpenWindow(ParentHandle()));
    X11PopupMenu& menus = g.Window()->Menus();
    MenuRecord sub;
    for (int i = 0; i < 46; ++i) sub.AppendItem(MenuItemRecord("Preset " + std::to_string(i)));
    MenuRecord top;
    top.AppendItem(MenuItemRecord("Velvet", &sub));
    top.AppendItem(MenuItemRecord("Lime"));
    int screenH = DisplayHeight(host, DefaultScreen(host));
    menus.onShown = [&](Window w, int level, const MenuLayout& l) {
        SyncEditor();
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(host, w, DefaultRootWindow(host), 0, 0, &rx, &ry, &child);
        EXPECT_LE(ry + l.height, screenH);  // wholly on the screen
        if (level == 0) {
            const ScreenRect r = l.items[0];
            SendMotion(w, rx + r.L + 5, ry + r.T + 5);  // over "Velvet": its sub-menu opens
        } else {
            SaveSnapshot("menu-velvet.png", Capture(w, w, l.width, l.height));
            const ScreenRect r = l.items[45];
            SendButton(w, ButtonRelease, Button1, 0, 0, rx + r.L + 5, ry + r.T + 5);
        }
    };
    MenuRecord* chosen = g.ShowPopupMenu(top, {277, 31, 473, 43});
    EXPECT_EQ(chosen, &sub);
    EXPECT_EQ(sub.ChosenIndex(), 45);
    // Escape dismisses.
    menus.onShown = [&](Window w, int, const MenuLayout&) {
        SyncEditor();
        SendKey(w, XK_Escape);
    };
    EXPECT_EQ(g.ShowPopupMenu(top, {0, 0, 10, 10}), nullptr);
    // A press outside every menu dismisses.
    menus.onShown = [&](Window w, int, const MenuLayout&) {
        SyncEditor();
        SendButton(w, ButtonPress, Button1, 0, 0, 1270, 1010);
    };
    EXPECT_EQ(g.ShowPopupMenu(top, {0, 0, 10, 10}), nullptr);
    // A menu taller than the screen splits into columns.
    MenuRecord tall;
    for (int i = 0; i < 200; ++i) tall.AppendItem(MenuItemRecord("Item " + std::to_string(i)));
    const MenuLayout l = MenuLayout::For(tall, nullptr, 1024 - 8);
    EXPECT_GT(l.columns, 1);
    EXPECT_LE(l.height, 1024 - 8);
    EXPECT_EQ(l.ItemAt(l.items[199].L + 1, l.items[199].T + 1), 199);

    // The value prompt takes typed text on Return, nothing on Escape.
    plug.params[2] = {0.0, 100.0, 50.0, 1, {}};
    X11ValuePrompt& prompt = g.Window()->Prompt();
    prompt.onShown = [&](Window w) {
        SaveSnapshot("prompt.png", Capture(parent, w, 64, 18));
        SendKey(w, XK_2);
        SendKey(w, XK_5);
        SendKey(w, XK_Return);
    };
    MouseModifiers right;
    right.R = true;
    g.OnMouseDown(60, 160, right);
    EXPECT_NEAR(knob->Value(), 0.25, 1e-12);
    prompt.onShown = [&](Window w) {
        SendKey(w, XK_9);
        SendKey(w, XK_Escape);
    };
    g.OnMouseDown(60, 160, right);
    EXPECT_NEAR(knob->Value(), 0.25, 1e-12);  // cancelled
}
