/*
 * Builds the editor window and its controls. The constructor creates the window, loads one
 * background per reverb mode plus the button pictures, and sets the text styles.
 * AddParameterControl then places one parameter's control, keeping the mode knobs and per-source
 * controls so ShowReverbMode and ShowActiveSource can show one set at a time. AddRemainingControls
 * must follow every per-source parameter, since the source map copies those control pointers when
 * built. Attach adds the preset strip and hands the window to the plug-in, after which graphics_
 * still points to it but the editor no longer owns it.
 */
#include "plugin/editor/OrluneEditor.h"

#include <cmath>

#include "framework/IPlugBase.h"
#include "framework/graphics/CreateEditorWindow.h"
#include "framework/graphics/IBitmapControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/ITextControl.h"
#include "framework/graphics/IURLControl.h"
#include "plugin/editor/ColorShades.h"
#include "plugin/editor/ICircleKnobMultiControlText.h"
#include "plugin/editor/IFarNearControl.h"
#include "plugin/editor/IMixLockButton.h"
#include "plugin/editor/IPresetPopupMenu.h"
#include "plugin/editor/IReverbPopupMenu.h"
#include "resources/EditorImages.h"

namespace orlune {

namespace {

// The amount each style's base colour is lightened or darkened.
constexpr float kShade = 0.66f;
constexpr double kPi = 3.14159265358979323846;

// Parameter indices the layout places (the plug-in's table numbers them the same).
enum : int {
    // Parameters 21..56 are four per source (azimuth, elevation, distance, mute), nine sources in
    // all.
    kYaw = 0, kPitch = 1, kTurnRate = 2, kGain = 3, kSends = 4, kDampening = 7, kReverbTime = 8,
    kScaleX = 9, kScaleY = 10, kScaleZ = 11, kItdScale = 12, kPanDepth = 13, kSpatialization = 15,
    kSpinModulation = 16, kSoloReverb = 17, kSwapTurnAxis = 18, kRandomSeed = 19, kActiveSource = 20,
    kFirstSource = 21, kLastSource = 56, kZeroLatency = 59, kHemisphere = 60, kRotationRange = 61, kMix = 62,
    kDubDelay = 63, kReverbMode = 64,
};

// The three knobs of each reverb mode, at (448, 285), (501, 285) and (561, 165).
constexpr int kModeKnobs[9][3] = {{5, 6, 14},  {66, 67, 65}, {68, 69, 70}, {71, 72, 73}, {74, 75, 76},
                                  {77, 78, 79}, {80, 81, 82}, {83, 84, 85}, {86, 87, 88}};
constexpr int kModePlaces[3][2] = {{448, 285}, {501, 285}, {561, 165}};

// Links of the two link areas; the second address of each is the site's start page.
constexpr const char* kHomepage = "https://quillfen.example/orlune";
constexpr const char* kForum = "https://quillfen.example/forum";
constexpr const char* kSiteStart = "https://quillfen.example/";

// Turns the bold flag into a weight.
TextStyle Style(int size, bool bold, TextStyle::Align align, ColorARGB colour) {
    return TextStyle(size, colour, bold ? TextStyle::Weight::Bold : TextStyle::Weight::Normal, align);
}

}  // namespace

OrluneEditor::OrluneEditor(IPlugBase& plug)
    : plug_(plug),
      owned_(CreateEditorWindow(&plug, kWidth, kHeight, EditorImages())),
      graphics_(owned_.get()) {
    // Needed for the knobs' hover growth and the preset strip's name.
    graphics_->EnableHoverNotifications(true);
    const int ids[9] = {101, 107, 109, 110, 111, 112, 113, 114, 115};
    const char* names[9] = {"resources/img/Orlune.png",  "resources/img/Orlune2.png", "resources/img/Orlune3.png",
                            "resources/img/Orlune4.png", "resources/img/Orlune5.png", "resources/img/Orlune6.png",
                            "resources/img/Orlune7.png", "resources/img/Orlune8.png", "resources/img/Orlune9.png"};
    EditorDelegate* d = graphics_->Plug();
    for (size_t m = 0; m < 9; ++m) {
        // Decoded when the mode is first shown: a background takes room only once seen.
        graphics_->LoadBitmapResourceLater(backgroundBitmaps_[m], ids[m], names[m], 1);
        // Each background is created hidden, then added before any other control.
        backgrounds_[m] = new IBitmapControl(d, 0, 0, backgroundBitmaps_[m]);
    }
    for (IBitmapControl* b : backgrounds_) {
        b->SetHidden(true);
        graphics_->AddControl(b);
    }
    graphics_->LoadBitmapResource(spatial_, 102, "resources/img/Orlune_buttons_spatial_stereo.png", 2);
    graphics_->LoadBitmapResource(solo_, 103, "resources/img/Orlune_buttons_solo.png", 2);
    graphics_->LoadBitmapResource(axis_, 104, "resources/img/Orlune_buttons_axis.png", 2);
    graphics_->LoadBitmapResource(mute_bitmap_, 105, "resources/img/Orlune_buttons_mute.png", 2);
    graphics_->LoadBitmapResource(hemi_, 106, "resources/img/Orlune_buttons_hemi.png", 2);
    // Six frames of patterns, used by the knob of parameter 65.
    graphics_->LoadBitmapResource(patterns_, 108, "resources/img/Orlune_lime_patterns.png", 6, true);
    using A = TextStyle::Align;
    // Knob text styles. The knob's colour is taken from its style.
    a_ = Style(12, true, A::Center, Darkened({255, 206, 255, 131}, kShade));
    b_ = Style(9, true, A::Center, Darkened({255, 237, 246, 182}, kShade));
    c_ = Style(12, true, A::Center, Lightened({255, 97, 162, 237}, kShade));
    d_ = Style(12, true, A::Center, Lightened({255, 240, 103, 94}, kShade));
    e_ = Style(12, true, A::Center, Lightened({255, 234, 86, 142}, kShade));
    f_ = Style(12, true, A::Center, Lightened({255, 218, 141, 91}, kShade));
    g_ = Style(12, true, A::Center, Darkened({255, 90, 233, 239}, kShade));
    h_ = Style(10, true, A::Near, Lightened({255, 90, 233, 239}, kShade));
    i_ = Style(10, true, A::Near, Lightened({255, 131, 255, 180}, kShade));
    j_ = Style(9, false, A::Center, {255, 127, 127, 127});
    // Same colour as h_, but centred for the mix-lock letter.
    k_ = Style(10, true, A::Center, h_.color);
}

OrluneEditor::~OrluneEditor() = default;

ICircleKnobMultiControlText* OrluneEditor::MakeKnob(int paramIdx, int cx, int cy, int r, const TextStyle& style,
                                                   bool dot, bool circular, const BitmapHandle* frames, bool scaled) {
    // Creates the knob but does not add it, so each caller adds it and may keep the pointer.
    auto* k = new ICircleKnobMultiControlText(graphics_->Plug(), cx, cy, r, paramIdx, style, style.color, dot, circular,
                                              frames, scaled);
    return k;
}

IControl* OrluneEditor::AddSwitch(int paramIdx, int x, int y, const BitmapHandle& b) {
    auto* s = new ISwitchControl(graphics_->Plug(), x, y, paramIdx, b);
    graphics_->AddControl(s);
    return s;
}

void OrluneEditor::AddParameterControl(int p) {
    // Mode knobs: shown for mode 0, hidden for the others, before they are added.
    for (int m = 0; m < 9; ++m)
        for (int slot = 0; slot < 3; ++slot) {
            // Mode knobs are found by search. For example, p = 66 is mode 1, slot 0, placed at
            // (448, 285) with style c_ and hidden.
            if (kModeKnobs[m][slot] != p) continue;
            const TextStyle& st = slot < 2 ? c_ : f_;
            const BitmapHandle* frames = p == 65 ? &patterns_ : nullptr;
            auto* k = MakeKnob(p, kModePlaces[slot][0], kModePlaces[slot][1], 26, st, true, false, frames);
            modeKnobs_[static_cast<size_t>(m)][static_cast<size_t>(slot)] = k;
            k->SetHidden(m != 0);
            graphics_->AddControl(k);
            return;
        }
    if (p >= kFirstSource && p <= kLastSource) {
        // p = 30 gives source index 2, slot 1, its elevation knob. Every source's controls share
        // the same places, and ShowActiveSource leaves one set visible.
        const int s = (p - kFirstSource) / 4, k = (p - kFirstSource) % 4;
        const auto si = static_cast<size_t>(s);
        switch (k) {
            case 0: graphics_->AddControl(azimuth_[si] = MakeKnob(p, 46, 166, 26, g_, true, true)); break;
            case 1: graphics_->AddControl(elevation_[si] = MakeKnob(p, 99, 166, 26, g_, true, true)); break;
            case 2: graphics_->AddControl(distance_[si] = MakeKnob(p, 152, 166, 26, g_, true, false)); break;
            default: mute_[si] = AddSwitch(p, 168, 100, mute_bitmap_); break;
        }
        return;
    }
    switch (p) {
        case kYaw: graphics_->AddControl(MakeKnob(p, 46, 271, 26, a_, true, true)); break;
        case kPitch: graphics_->AddControl(MakeKnob(p, 99, 271, 26, a_, true, true)); break;
        case kTurnRate: graphics_->AddControl(MakeKnob(p, 152, 271, 26, a_, true, false)); break;
        case kGain: graphics_->AddControl(MakeKnob(p, 202, 291, 20, b_, true, false)); break;
        case kMix: graphics_->AddControl(mixKnob_ = MakeKnob(p, 241, 291, 20, b_, true, false)); break;
        case kSends: graphics_->AddControl(MakeKnob(p, 394, 285, 26, c_, true, false)); break;
        case kDampening: graphics_->AddControl(MakeKnob(p, 560, 233, 26, d_, true, false)); break;
        case kReverbTime: graphics_->AddControl(MakeKnob(p, 560, 285, 26, d_, true, false, nullptr, true)); break;
        case kScaleX: graphics_->AddControl(MakeKnob(p, 454, 110, 26, e_, true, false)); break;
        case kScaleY: graphics_->AddControl(MakeKnob(p, 507, 110, 26, e_, true, false)); break;
        case kScaleZ: graphics_->AddControl(MakeKnob(p, 561, 110, 26, e_, true, false)); break;
        case kItdScale: graphics_->AddControl(MakeKnob(p, 454, 165, 26, f_, true, false)); break;
        case kPanDepth: graphics_->AddControl(MakeKnob(p, 507, 165, 26, e_, true, false)); break;
        case kSpatialization: AddSwitch(p, 300, 287, spatial_); break;
        // Shares the mute picture.
        case kZeroLatency: AddSwitch(p, 24, 100, mute_bitmap_); break;
        case kHemisphere: AddSwitch(p, 442, 223, hemi_); break;
        case kRandomSeed: graphics_->AddControl(MakeKnob(p, 576, 53, 10, h_, false, false)); break;
        // Parameters placed by AddRemainingControls, or with no control, fall here.
        default: break;  // no control of its own
    }
}

void OrluneEditor::ShowReverbMode(int mode) {
    // A mode outside 0..8 hides every background and, below, every mode knob.
    for (int k = 0; k < 9; ++k) backgrounds_[static_cast<size_t>(k)]->SetHidden(k != mode);
    for (auto& knobs : modeKnobs_)
        for (ICircleKnobMultiControlText* k : knobs)
            if (k != nullptr) k->SetHidden(true);
    if (mode < 0 || mode >= 9) return;
    for (ICircleKnobMultiControlText* k : modeKnobs_[static_cast<size_t>(mode)])
        if (k != nullptr) k->SetHidden(false);
}

void OrluneEditor::ShowActiveSource(int active) {
    for (int s = 0; s < kSources; ++s) {
        const auto si = static_cast<size_t>(s);
        const bool hide = s != active;
        for (IControl* c : {static_cast<IControl*>(azimuth_[si]), static_cast<IControl*>(elevation_[si]),
                            static_cast<IControl*>(distance_[si]), mute_[si]})
            if (c != nullptr) c->SetHidden(hide);
    }
}

void OrluneEditor::AddRemainingControls(std::atomic<bool>* mixLock) {
    EditorDelegate* d = graphics_->Plug();
    std::vector<Point3> directions;
    std::vector<float> distances;
    std::vector<bool> mutes;
    for (int s = 0; s < kSources; ++s) {
        auto value = [&](int k) { return plug_.ParameterAt(kFirstSource + 4 * s + k)->Value(); };
        // Parameter values are degrees. The polar angle is 90 minus elevation, so elevation 0
        // gives π/2, on the horizon.
        const double theta = kPi / 2.0 - value(1) * kPi / 180.0, phi = value(0) * kPi / 180.0;
        directions.push_back(SphericalToCartesian(static_cast<float>(theta), static_cast<float>(phi)));
        distances.push_back(static_cast<float>(value(2)));
        mutes.push_back(value(3) != 0.0);
    }
    // Centre (308, 153) with rings 18 and 100 px and 3 m at the outer ring. The per-source
    // pointers are copied now, so controls placed later never reach the map.
    sourceMap_ = new IFarNearControl(d, {198, 35, 418, 271}, kActiveSource, 308, 153, 18, 100, directions, distances,
                                     mutes, 3.0f, {azimuth_.begin(), azimuth_.end()},
                                     {elevation_.begin(), elevation_.end()}, {distance_.begin(), distance_.end()},
                                     {mute_.begin(), mute_.end()});
    graphics_->AddControl(sourceMap_);
    AddSwitch(kSwapTurnAxis, 183, 206, axis_);
    AddSwitch(kSoloReverb, 407, 94, solo_);
    AddSwitch(kSpinModulation, 183, 238, axis_);
    // Small text-only knobs without a dot.
    graphics_->AddControl(MakeKnob(kRotationRange, 178, 233, 10, i_, false, false));
    graphics_->AddControl(MakeKnob(kDubDelay, 182, 128, 10, h_, false, false));
    graphics_->AddControl(new IReverbPopupMenu(d, {406, 45, 450, 65}, kReverbMode));
    graphics_->AddControl(new IURLControl(d, {281, 11, 329, 25}, kHomepage, kSiteStart, "Homepage unavailable"));
    graphics_->AddControl(new IURLControl(d, {532, 11, 577, 25}, kForum, kSiteStart, "Forum page unavailable"));
    graphics_->AddControl(new ITextControl(d, {565, 2, 585, 12}, j_, "v. 1.3.1"));
    // The button writes the plug-in's flag through this pointer.
    graphics_->AddControl(new IMixLockButton(d, 256, 260, mixLock, k_));
}

void OrluneEditor::Attach(const std::vector<int32_t>& presetModes) {
    // Added last, after every other control.
    graphics_->AddControl(new IPresetPopupMenu(graphics_->Plug(), {277, 31, 473, 43}, presetModes));
    // From here the plug-in owns the window.
    plug_.AttachEditor(owned_.release());
}

}  // namespace orlune
