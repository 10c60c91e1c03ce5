#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/graphics/DrawingKit.h"
#include "tools/imagegen/ArtworkCheck.h"

using namespace orlune;

namespace {

constexpr uint32_t kPanel = 0xFF2C2E36u;
constexpr uint32_t kInk = 0xFFD0D4DCu;

// A small background: "texts" are filled rectangles of ink, reported as the generator
// reports its texts (the pixels that drawing changed within the bounds it drew into).
struct Canvas {
    DrawingSurface s{80, 50, kPanel};
    ArtworkCheck check{80, 50};

    void Text(const std::string& name, ScreenRect ink, int margin = 0) {
        const ScreenRect bounds{ink.L - margin, ink.T - margin, ink.R + margin, ink.B + margin};
        const std::vector<uint32_t> before = ArtworkCheck::Copy(s, bounds);
        FillRect(s, ink, kInk);
        check.Text(name, s, bounds, before);
    }
    // A panel over the whole canvas but its outer 5 pixels, its frame line on its edge.
    void Panel() {
        const ScreenRect r{5, 5, 75, 45};
        check.Panel(r, [r](float x, float y) {
            return std::max({float(r.L) - x, x - float(r.R - 1), float(r.T) - y, y - float(r.B - 1)});
        });
    }
    std::string Faults() const {
        std::string all;
        for (const auto& f : check.Faults()) all += f + "\n";
        return all;
    }
};

}  // namespace

// "LOCK" sat on "OUTPUT" with no row between them: boxes that abut, side by side, one above
// the other or corner to corner, are refused like boxes that overlap.
TEST(ArtworkCheck, TextsKeepAClearPixelBetweenThem) {
    const ScreenRect first{20, 10, 34, 16};
    const struct {
        const char* what;
        ScreenRect second;
        bool refused;
    } cases[] = {
        {"overlapping", {30, 13, 44, 19}, true},
        {"abutting below", {24, 16, 40, 22}, true},
        {"abutting on the right", {34, 10, 44, 16}, true},
        {"corner to corner", {34, 16, 44, 22}, true},
        {"a clear row below", {24, 17, 40, 23}, false},
        {"a clear column on the right", {35, 10, 45, 16}, false},
        {"a clear corner", {35, 17, 45, 23}, false},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.Text("LOCK", first);
        canvas.Text("OUTPUT", c.second);
        const std::string faults = canvas.Faults();
        EXPECT_EQ(!faults.empty(), c.refused) << c.what << "\n" << faults;
        if (c.refused) {
            EXPECT_NE(faults.find("\"LOCK\""), std::string::npos) << faults;
            EXPECT_NE(faults.find("\"OUTPUT\""), std::string::npos) << faults;
        }
    }
}

// A text is where its ink is: a label drawn into a tall rectangle that reaches its
// neighbour's is accepted while the ink stays clear, and drawing that changes nothing
// leaves nothing to keep apart.
TEST(ArtworkCheck, ATextIsItsInkNotTheRectangleItWasDrawnInto) {
    Canvas canvas;
    canvas.Text("DAMPING", {20, 10, 40, 16}, 4);
    canvas.Text("dB/s", {20, 18, 34, 24}, 4);
    EXPECT_EQ(canvas.Faults(), "");

    const ScreenRect bounds{20, 30, 40, 40};
    const std::vector<uint32_t> before = ArtworkCheck::Copy(canvas.s, bounds);
    FillRect(canvas.s, {0, 0, 80, 50}, kPanel);  // an unchanged picture
    canvas.check.Text("nothing", canvas.s, bounds, before);
    canvas.Text("below", {20, 30, 30, 36});
    EXPECT_EQ(canvas.Faults(), "");
}

// The RANGE box ran under the SPIN switch; a value box is refused when it comes to a switch
// without a clear pixel, or when a value its control shows runs out of it.
TEST(ArtworkCheck, ValueBoxesKeepClearOfSwitchesAndHoldTheirValues) {
    const ScreenRect box{10, 10, 40, 20};
    const struct {
        const char* what;
        ScreenRect values, spin;
        const char* fault;  // a part of the expected fault, or "" for none
    } cases[] = {
        {"a clear row above the switch", {12, 12, 34, 19}, {25, 21, 49, 41}, ""},
        {"values filling the box", box, {25, 21, 49, 41}, ""},
        {"abutting the switch", {12, 12, 34, 19}, {25, 20, 49, 41}, "\"RANGE box\""},
        {"running under the switch", {12, 12, 34, 19}, {25, 18, 49, 41}, "\"SPIN switch\""},
        {"a value below the box", {12, 12, 34, 21}, {25, 30, 49, 41}, "run out of its box"},
        {"a value left of the box", {9, 12, 34, 19}, {25, 30, 49, 41}, "run out of its box"},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.check.ValueBox("RANGE box", box, c.values);
        canvas.check.Switch("SPIN switch", c.spin);
        const std::string faults = canvas.Faults();
        if (*c.fault == '\0')
            EXPECT_EQ(faults, "") << c.what;
        else
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << "\n" << faults;
    }
}

// A panel's frame line may not run through a text, a switch or a value box; a disc drawn
// over the panel hides the line where it covers it.
TEST(ArtworkCheck, FrameLinesCrossNoTextSwitchOrValueBox) {
    const struct {
        const char* what;
        int kind;  // 0 text, 1 switch, 2 value box
        ScreenRect where;
        bool refused;
    } cases[] = {
        {"a text inside", 0, {10, 20, 30, 26}, false},
        {"a text across the left edge", 0, {3, 20, 12, 26}, true},
        {"a switch across the top edge", 1, {30, 2, 50, 12}, true},
        {"a value box across the bottom edge", 2, {30, 40, 50, 48}, true},
        {"a value box inside", 2, {30, 30, 50, 38}, false},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.Panel();
        if (c.kind == 0) canvas.Text("SPIN", c.where);
        if (c.kind == 1) canvas.check.Switch("SPIN switch", c.where);
        if (c.kind == 2) canvas.check.ValueBox("RANGE box", c.where, c.where);
        const std::string faults = canvas.Faults();
        EXPECT_EQ(faults.find("a frame line crosses") != std::string::npos, c.refused) << c.what << "\n" << faults;
    }
    Canvas covered;
    covered.Panel();
    covered.check.Disc(7, 23, 6);
    covered.Text("SPIN", {3, 20, 12, 26});
    EXPECT_EQ(covered.Faults(), "");
}
