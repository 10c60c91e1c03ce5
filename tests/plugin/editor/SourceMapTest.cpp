#include <gtest/gtest.h>

#include <cmath>

#include "framework/graphics/FakeEditorDelegate.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/ISwitchControl.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"
#include "plugin/editor/IFarNearControl.h"
#include "resources/EditorImages.h"

using namespace orlune;

namespace {

constexpr float kPi = 3.14159265358979f;

Point3 Direction(float azimuthDeg, float elevationDeg) {
    return SphericalToCartesian(kPi / 2 - elevationDeg * kPi / 180, azimuthDeg * kPi / 180);
}

// The map as the editor builds it, with nine sources and their knobs and switches
// (parameters: azimuth 0..8, elevation 9..17, distance 18..26, mute 27..35, selection 36).
struct Map {
    FakeEditorDelegate plug{37};
    IGraphics g{&plug, 600, 325, 25, EditorImages()};
    std::vector<ICircleKnobMultiControlText*> az, el, dist;
    std::vector<IControl*> mute;
    IFarNearControl* map = nullptr;

    explicit Map(std::vector<Point3> dirs = {}, std::vector<float> distances = {}, std::vector<bool> mutes = {}) {
        DrawingSurface strip(20, 35, 0xFF000000u);
        BitmapHandle b{&stripStore, 20, 35, 2, false, 0, {}};
        stripStore = strip;
        TextStyle st;
        for (int s = 0; s < 9; ++s) {
            plug.params[static_cast<size_t>(s)] = {-180, 180, 0, 1, {}};
            plug.params[static_cast<size_t>(9 + s)] = {-180, 180, 0, 1, {}};
            plug.params[static_cast<size_t>(18 + s)] = {0, 3, 1.5, 2, {}};
            az.push_back(new ICircleKnobMultiControlText(&plug, 46, 166, 26, s, st, {}, true, true, nullptr, false));
            el.push_back(new ICircleKnobMultiControlText(&plug, 99, 166, 26, 9 + s, st, {}, true, true, nullptr, false));
            dist.push_back(new ICircleKnobMultiControlText(&plug, 152, 166, 26, 18 + s, st, {}, true, false, nullptr, false));
            mute.push_back(new ISwitchControl(&plug, 168, 100, 27 + s, b));
            g.AddControl(az.back());
            g.AddControl(el.back());
            g.AddControl(dist.back());
            g.AddControl(mute.back());
            el.back()->ReceiveValue(0.5);
            if (dirs.size() < 9) dirs.push_back(Direction(40.0f * s, 0));
            if (distances.size() < 9) distances.push_back(1.5f);
            if (mutes.size() < 9) mutes.push_back(s != 0);
        }
        map = new IFarNearControl(&plug, {198, 35, 418, 271}, 36, 308, 153, 18, 100, dirs, distances, mutes, 3.0f, az, el,
                                  dist, mute);
        g.AddControl(map);
        g.PaintAll();
    }
    void Select(int i) {
        map->ReceiveValue(i / 8.0);
        g.PaintAll();
    }
    DrawingSurface stripStore;
};

MouseModifiers Left() {
    MouseModifiers m;
    m.L = true;
    return m;
}
MouseModifiers Right() {
    MouseModifiers m;
    m.R = true;
    return m;
}

}  // namespace

TEST(SourceMap, ColoursPositionsAndDotSizes) {
    const int colours[9][3] = {{255, 127, 127}, {255, 212, 127}, {212, 255, 127}, {127, 255, 127}, {127, 255, 212},
                               {127, 212, 255}, {127, 127, 255}, {212, 127, 255}, {255, 127, 212}};
    Map m({Direction(0, 0), Direction(90, 0), Direction(0, 90), Direction(0, -90)});
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.map->SourceColour(i), (ColorARGB{255, colours[i][0], colours[i][1], colours[i][2]})) << i;
    }
    // Ahead at 1.5 m: 18 + 1.5 x 82 / 3 = 59 pixels above the centre; to the right at 90 degrees.
    EXPECT_NEAR(m.map->ScreenX(0), 308, 1e-3);
    EXPECT_NEAR(m.map->ScreenY(0), 153 - 59, 1e-3);
    EXPECT_EQ(m.map->DotRadius(0), 6);
    EXPECT_NEAR(m.map->ScreenX(1), 308 + 59, 1e-3);
    EXPECT_NEAR(m.map->ScreenY(1), 153, 1e-3);
    // Straight up: at the centre, larger; straight down: smaller and shaded toward blue-grey.
    EXPECT_NEAR(m.map->ScreenX(2), 308, 1e-3);
    EXPECT_EQ(m.map->DotRadius(2), 8);
    EXPECT_EQ(m.map->DotRadius(3), 4);
    // Source 1 (unmuted) is a disc; source 2 (muted) a ring; source 1, selected, has a
    // ring 3 pixels outside its dot.
    const DrawingSurface& s = m.g.Surface();
    EXPECT_EQ(s.Pixel(308, 94), 0xFFFF7F7Fu);
    EXPECT_EQ(s.Pixel(308 + 9, 94), 0xFFFF7F7Fu);
    EXPECT_NE(s.Pixel(367, 153), 0xFFFFD47Fu);  // centre of the ring is not filled
    EXPECT_EQ(s.Pixel(367 + 6, 153), 0xFFFFD47Fu);
}

TEST(SourceMap, DepthShadeAndAxisLabels) {
    Map m({Direction(0, 0), Direction(0, -90)}, {1.5f, 1.5f}, {false, false});
    // Source 2 straight below, drawn at the centre: half way to (158, 192, 216).
    const uint32_t p = m.g.Surface().Pixel(308, 153);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 255), (255 + 158) / 2, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), (212 + 192) / 2, 1);
    // "X" 100 pixels above the centre: some reddish ink there.
    bool ink = false;
    for (int y = 48; y < 60; ++y)
        for (int x = 302; x < 314; ++x) ink = ink || m.g.Surface().Pixel(x, y) == 0xFFFFC0C0u;
    EXPECT_TRUE(ink);
}

// A source on the 3 m ring, all the way round: its number stays inside the ring (off the
// preset strip above the map and the panels beside it), and the axis label it sits on
// still shows. The number's ink is what the source adds to the map beyond its dot and
// selection ring, against the same map with the source at the listener.
TEST(SourceMap, NumbersOfSourcesOnTheRimStayInsideTheMap) {
    // Pixels of the axis labels' colours in `m` missing from `rim`.
    const auto labelInkLost = [](const Map& m, const Map& rim) {
        int n = 0;
        for (int y = 0; y < 325; ++y)
            for (int x = 0; x < 600; ++x) {
                const uint32_t p = m.g.Surface().Pixel(x, y);
                n += (p == 0xFFFFC0C0u || p == 0xFFC0C0FFu) && rim.g.Surface().Pixel(x, y) != p;
            }
        return n;
    };
    const Map none({Direction(0, 0)}, {0.0f});
    for (int azimuth = -180; azimuth < 180; azimuth += 15) {
        const Map rim({Direction(static_cast<float>(azimuth), 0)}, {3.0f}), centre({Direction(static_cast<float>(azimuth), 0)}, {0.0f});
        const double sx = rim.map->ScreenX(0), sy = rim.map->ScreenY(0), marker = rim.map->DotRadius(0) + 4.0;
        int number = 0;
        for (int y = 0; y < 325; ++y)
            for (int x = 0; x < 600; ++x) {
                if (rim.g.Surface().Pixel(x, y) == centre.g.Surface().Pixel(x, y)) continue;
                if (std::hypot(x - 308.0, y - 153.0) < 50.0 || std::hypot(x - sx, y - sy) <= marker) continue;
                ++number;
                EXPECT_LE(std::hypot(x + 0.5 - 308.0, y + 0.5 - 153.0), 100.0) << azimuth << " degrees: (" << x << ", " << y << ")";
            }
        EXPECT_GT(number, 10) << azimuth << " degrees";
        // "X" straight ahead, "Y" to the right: as much of each as with no source on the rim.
        EXPECT_EQ(labelInkLost(none, rim), 0) << azimuth << " degrees";
    }
}

TEST(SourceMap, PressSelectsRightPressMutesTheSelected) {
    Map m;
    // Source 2 at 40 degrees.
    const int x2 = static_cast<int>(m.map->ScreenX(1)), y2 = static_cast<int>(m.map->ScreenY(1));
    m.g.OnMouseDown(x2 + 9, y2, Right());  // within dot radius + 4: selects, does not mute
    m.g.OnMouseUp(x2 + 9, y2, Right());
    EXPECT_DOUBLE_EQ(m.map->Value(), 1.0 / 8.0);
    EXPECT_EQ(m.mute[1]->Value(), 0.0);
    EXPECT_EQ(m.plug.fromEditor.back(), (std::pair<int, double>{36, 0.125}));
    m.g.OnMouseDown(x2, y2, Right());  // the selected one: its mute toggles
    EXPECT_EQ(m.mute[1]->Value(), 1.0);
    EXPECT_EQ(m.plug.fromEditor.back(), (std::pair<int, double>{28, 1.0}));
    m.g.OnMouseDown(x2, y2, Left());  // left on the selected one changes nothing
    EXPECT_EQ(m.mute[1]->Value(), 1.0);
    m.g.OnMouseDown(x2 + 11, y2, Left());  // outside radius + 4
    EXPECT_DOUBLE_EQ(m.map->Value(), 1.0 / 8.0);
}

TEST(SourceMap, OverlappingDotsGoToTheLowerNumber) {
    Map m({Direction(10, 0), Direction(12, 0)});
    m.Select(5);
    m.g.OnMouseDown(static_cast<int>(m.map->ScreenX(1)), static_cast<int>(m.map->ScreenY(1)), Left());
    EXPECT_DOUBLE_EQ(m.map->Value(), 0.0);
}

TEST(SourceMap, WheelStepsAndWrapsInsideTheMapOnly) {
    Map m;
    m.g.OnMouseWheel(308, 153, {}, 1);  // away from the user on source 1: source 9
    EXPECT_DOUBLE_EQ(m.map->Value(), 1.0);
    m.g.OnMouseWheel(308, 153, {}, -1);  // toward the user on source 9: source 1
    EXPECT_DOUBLE_EQ(m.map->Value(), 0.0);
    m.g.OnMouseWheel(308, 153, {}, -1);
    EXPECT_DOUBLE_EQ(m.map->Value(), 1.0 / 8.0);
    m.g.OnMouseWheel(215, 45, {}, 1);  // inside the rectangle, outside the circle
    EXPECT_DOUBLE_EQ(m.map->Value(), 1.0 / 8.0);
}

TEST(SourceMap, DragSetsAzimuthAndDistanceOfTheSelectedSource) {
    const struct {
        int x, y;
        double azimuth, distance;  // normalised knob values
    } cases[] = {
        {308 + 60, 153, 0.75, 42.0 / 82.0},  // right: +90 degrees
        {308, 153 - 50, 0.5, 32.0 / 82.0},   // ahead: 0 degrees
        {308 - 60, 153, 0.25, 42.0 / 82.0},  // left: -90 degrees
        {308 + 10, 153, 0.75, 0.0},          // inside the inner circle
        {308 + 150, 153, 0.75, 1.0},         // beyond the outer circle
    };
    for (const auto& c : cases) {
        Map m;
        const int x0 = static_cast<int>(m.map->ScreenX(0)), y0 = static_cast<int>(m.map->ScreenY(0));
        m.g.OnMouseDown(x0, y0, Left());
        m.g.OnMouseDrag(c.x, c.y, Left());
        EXPECT_NEAR(m.az[0]->Value(), c.azimuth, 1e-6) << c.x << "," << c.y;
        EXPECT_NEAR(m.dist[0]->Value(), c.distance, 1e-6) << c.x << "," << c.y;
    }
    // Over the top (elevation beyond 90 degrees): the azimuth is turned half a turn.
    Map over;
    over.el[0]->ReceiveValue(0.9);
    over.g.OnMouseDown(static_cast<int>(over.map->ScreenX(0)), static_cast<int>(over.map->ScreenY(0)), Left());
    over.g.OnMouseDrag(308 + 60, 153, Left());
    EXPECT_NEAR(over.az[0]->Value(), 0.25, 1e-6);
    // A drag that starts on empty map area changes nothing.
    Map empty;
    empty.g.OnMouseDown(300, 200, Left());
    empty.g.OnMouseDrag(368, 153, Left());
    EXPECT_DOUBLE_EQ(empty.az[0]->Value(), 0.0);
    EXPECT_TRUE(empty.plug.fromEditor.empty());
}

TEST(SourceMap, HeadOrientationTurnsTheView) {
    Map m;
    m.map->SetOrientation({0.0f, 0.0f, kPi / 2});  // yaw 90 degrees
    m.g.PaintAll();
    // Source 1 is seen through the rotation: (1, 0, 0) turns to (0, 1, 0), to the right.
    EXPECT_NEAR(m.map->ScreenX(0), 308 + 59, 1e-3);
    EXPECT_NEAR(m.map->ScreenY(0), 153, 1e-3);
    m.map->SetSourceDistance(0, 3.0f);
    m.map->SetSourceMuted(0, true);
    m.map->SetSourceDirection(42, {1, 0, 0});  // outside the table: ignored
    m.g.PaintAll();
    EXPECT_NEAR(m.map->ScreenX(0), 308 + 100, 1e-3);
    EXPECT_TRUE(m.map->SourceMuted(0));
}
