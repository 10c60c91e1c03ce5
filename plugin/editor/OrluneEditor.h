#pragma once
// The plug-in's editor, built control by control as the plug-in constructor goes: the
// surface with hover notifications, the nine mode backgrounds, the knobs and switches of
// the parameters (each added right after its parameter is defined), then the source map,
// the remaining switches and knobs, the menus, links, version text and mix lock, and last
// the preset menu. Keeps the references the plug-in's routing needs (non-owning: the
// surface owns every control). Owns the surface until Attach hands it to the plug-in,
// which keeps it for its whole life.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/graphics/BitmapHandle.h"
#include "framework/graphics/TextStyle.h"
#include "spatial/Point3.h"

namespace orlune {

class IBitmapControl;
class IControl;
class ICircleKnobMultiControlText;
class IFarNearControl;
class IGraphics;
class IPlugBase;

class OrluneEditor {
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 325;
    static constexpr int kSources = 9;

    explicit OrluneEditor(IPlugBase& plug);
    ~OrluneEditor();
    OrluneEditor(const OrluneEditor&) = delete;
    OrluneEditor& operator=(const OrluneEditor&) = delete;

    // The control of a parameter, created right after the parameter is defined (none for
    // the parameters without one).
    void AddParameterControl(int paramIdx);
    // Shows background m and the three knobs of mode m, hides the others.
    void ShowReverbMode(int mode);
    // The source map (from the plug-in's current source parameters) and everything after it.
    void AddRemainingControls(std::atomic<bool>* mixLock);
    // The preset menu, once the presets exist; then the plug-in takes the editor.
    void Attach(const std::vector<int32_t>& presetModes);
    // Shows the four controls of source `active` (0..8) and hides the others'.
    void ShowActiveSource(int active);

    IGraphics& Graphics() const { return *graphics_; }
    IBitmapControl* Background(int mode) const { return backgrounds_[static_cast<size_t>(mode)]; }
    ICircleKnobMultiControlText* ModeKnob(int mode, int slot) const { return modeKnobs_[static_cast<size_t>(mode)][static_cast<size_t>(slot)]; }
    ICircleKnobMultiControlText* MixKnob() const { return mixKnob_; }
    IFarNearControl* SourceMap() const { return sourceMap_; }
    ICircleKnobMultiControlText* AzimuthKnob(int s) const { return azimuth_[static_cast<size_t>(s)]; }
    ICircleKnobMultiControlText* ElevationKnob(int s) const { return elevation_[static_cast<size_t>(s)]; }
    ICircleKnobMultiControlText* DistanceKnob(int s) const { return distance_[static_cast<size_t>(s)]; }
    IControl* MuteSwitch(int s) const { return mute_[static_cast<size_t>(s)]; }

private:
    // A knob of the layout in the style's colour (added by the caller).
    ICircleKnobMultiControlText* MakeKnob(int paramIdx, int cx, int cy, int r, const TextStyle& style, bool dot,
                                         bool circular, const BitmapHandle* frames = nullptr, bool scaled = false);
    IControl* AddSwitch(int paramIdx, int x, int y, const BitmapHandle& b);

    IPlugBase& plug_;
    std::unique_ptr<IGraphics> owned_;
    IGraphics* graphics_;
    std::array<BitmapHandle, 9> backgroundBitmaps_;
    std::array<IBitmapControl*, 9> backgrounds_{};
    BitmapHandle spatial_, solo_, axis_, mute_bitmap_, hemi_, patterns_;
    TextStyle a_, b_, c_, d_, e_, f_, g_, h_, i_, j_, k_;
    std::array<std::array<ICircleKnobMultiControlText*, 3>, 9> modeKnobs_{};
    std::array<ICircleKnobMultiControlText*, kSources> azimuth_{}, elevation_{}, distance_{};
    std::array<IControl*, kSources> mute_{};
    ICircleKnobMultiControlText* mixKnob_ = nullptr;
    IFarNearControl* sourceMap_ = nullptr;
};

}  // namespace orlune
