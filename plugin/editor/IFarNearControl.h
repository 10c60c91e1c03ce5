#pragma once
// The source map: a top view of the listener (at the centre, facing up) and the sources
// around it, each a coloured dot at its direction and distance as the listener's head
// orientation shows it, numbered, a ring when muted, with an extra ring around the
// selected one. Each number stands above right of its dot, or on the dot's inner side
// near the rim, so it stays inside the map; the axis labels are drawn over the dots.
// Bound to "Active Source" (source i of n selected at value i / (n - 1)).
// A press selects a source; a right press on the selected source toggles its mute; the
// wheel inside the map steps the selection; dragging moves the selected source in azimuth
// and distance. It changes parameters only through the per-source controls it is given
// (not owned) and its own value.
//
// Threads: painting and the mouse run on the user-interface thread. The plug-in's
// parameter handler writes the per-source tables and the head orientation from any thread
// (Set* below); every entry is atomic, so a paint sees each number whole (a frame may mix
// old and new entries, never garbage).

#include <array>
#include <atomic>
#include <vector>

#include "framework/graphics/ColorARGB.h"
#include "framework/graphics/IControl.h"
#include "spatial/Point3.h"
#include "spatial/Quaternion.h"

namespace orlune {

class ICircleKnobMultiControlText;

class IFarNearControl : public IControl {
public:
    IFarNearControl(EditorDelegate* plug, const ScreenRect& rect, int paramIdx, double centreX, double centreY,
                    double innerRadius, double outerRadius, const std::vector<Point3>& directions,
                    const std::vector<float>& distances, const std::vector<bool>& mutes, float largestDistance,
                    std::vector<ICircleKnobMultiControlText*> azimuthKnobs,
                    std::vector<ICircleKnobMultiControlText*> elevationKnobs,
                    std::vector<ICircleKnobMultiControlText*> distanceKnobs, std::vector<IControl*> muteSwitches);

    // Written by the plug-in's parameter handler; each asks for a redraw.
    void SetOrientation(const Point3& angles);
    void SetSourceDirection(int source, const Point3& direction);
    void SetSourceDistance(int source, float distance);
    void SetSourceMuted(int source, bool muted);

    void MouseDown(int x, int y, const MouseModifiers& mod) override;
    void MouseDrag(int x, int y, int dx, int dy, const MouseModifiers& mod) override;
    void MouseDoubleClick(int x, int y, const MouseModifiers& mod) override;
    void MouseWheel(int x, int y, const MouseModifiers& mod, int notches) override;
    bool Paint(IGraphics& g) override;

    int SourceCount() const { return n_; }
    // The selected source: the nearest integer to (n - 1) x value, halves away from zero.
    int Selected() const;
    // Positions and dot radii of the last paint.
    double ScreenX(int i) const { return screenX_[static_cast<size_t>(i)]; }
    double ScreenY(int i) const { return screenY_[static_cast<size_t>(i)]; }
    double DotRadius(int i) const { return dotRadius_[static_cast<size_t>(i)]; }
    const ColorARGB& SourceColour(int i) const { return colours_[static_cast<size_t>(i)]; }
    Quaternion Orientation() const;
    Point3 SourceDirection(int i) const;
    float SourceDistance(int i) const { return entries_[static_cast<size_t>(i)].distance.load(); }
    bool SourceMuted(int i) const { return entries_[static_cast<size_t>(i)].muted.load(); }

private:
    // The box source i's number is written in, from the last paint's position.
    ScreenRect NumberBox(int i) const;
    void DrawAxisLabels(IGraphics& g, const Quaternion& q) const;

    struct Entry {
        std::atomic<float> x{1.0f}, y{0.0f}, z{0.0f};
        std::atomic<float> distance{0.0f};
        std::atomic<bool> muted{false};
    };

    std::array<std::atomic<float>, 4> orientation_{};  // quaternion w, x, y, z
    double cx_, cy_, inner_, outer_;
    int n_;
    std::vector<Entry> entries_;
    float pixelsPerMetre_;
    std::vector<ColorARGB> colours_;
    std::vector<ICircleKnobMultiControlText*> azimuthKnobs_, elevationKnobs_, distanceKnobs_;
    std::vector<IControl*> muteSwitches_;
    std::vector<Point3> view_;
    std::vector<double> screenX_, screenY_, dotRadius_;
    bool dragging_ = false;
};

}  // namespace orlune
