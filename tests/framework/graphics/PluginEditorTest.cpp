/*
 * Checks PluginEditorDelegate as the link between an IPlugBase plug-in and its IGraphics editor.
 * Attaching pushes parameter values into controls, a knob drag sets the plug-in parameter and
 * triggers ParameterChanged, and a host change reaches the knob. The test also reads the
 * delegate's display text, named values, value conversions and presets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/IPlugBase.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IKnobControl.h"
#include "framework/graphics/ISwitchControl.h"
#include "framework/graphics/PluginEditorDelegate.h"

using namespace orlune;

namespace {

class TwoParamPlug : public IPlugBase {
public:
    TwoParamPlug() : IPlugBase(Config()) {
        // Gain spans -60..20 dB, 80 dB wide, with a default of -6, which normalises to (-6 + 60) /
        // 80 = 54/80.
        ParameterAt(0)->DefineDouble("Gain", -6.0, -60.0, 20.0, 1.0, "dB");
        ParameterAt(1)->DefineBool("Solo", false, "Flag");
        // Each preset row gives one value per parameter, in parameter order; Quiet sets gain to
        // -20.
        const double row[] = {0.0, 1.0};
        AddPreset("Loud", row);
        const double row2[] = {-20.0, 0.0};
        AddPreset("Quiet", row2);
    }
    void ParameterChanged(int index) override { changed.push_back(index); }
    std::vector<int> changed;

private:
    static PluginConfiguration Config() {
        PluginConfiguration c;
        c.parameterCount = 2;
        c.presetCount = 2;
        c.effectName = "Two";
        return c;
    }
};

class Knob : public IKnobControl {
public:
    using IKnobControl::IKnobControl;
    bool Paint(IGraphics&) override { return true; }
};

}  // namespace

TEST(PluginEditor, AttachPushesValuesAndControlsReachParameters) {
    TwoParamPlug plug;
    auto* g = new IGraphics(std::make_unique<PluginEditorDelegate>(&plug), 100, 100, 25, ResourceTable{});
    auto* knob = new Knob(g->Plug(), {0, 0, 50, 50}, 0);
    g->AddControl(knob);
    plug.AttachEditor(g);  // the plug-in owns the editor from here on
    EXPECT_NEAR(knob->Value(), 54.0 / 80.0, 1e-12);

    // Editor to plug-in: the parameter moves and the plug-in hears of it.
    MouseModifiers left;
    left.L = true;
    knob->SetGearing(1.0);
    g->OnMouseDown(10, 40, left);
    g->OnMouseDrag(10, 35, left);  // 5 of 50 pixels up: +0.1 of the range = +8 dB
    g->OnMouseUp(10, 35, left);
    // -6 dB plus 8 dB gives 2 dB on the plug-in side.
    EXPECT_NEAR(plug.ParameterAt(0)->Value(), 2.0, 1e-9);
    ASSERT_FALSE(plug.changed.empty());
    EXPECT_EQ(plug.changed.back(), 0);

    // Host to editor.
    plug.SetParameterFromHost(0, 0.0);
    EXPECT_DOUBLE_EQ(knob->Value(), 0.0);

    // The plug-in view: texts, named values, prompt conversion and presets.
    EditorDelegate* d = g->Plug();
    // After the host set 0.0, gain reads as the bottom of its range, -60.
    EXPECT_EQ(d->ParameterDisplayText(0), "-60");
    ASSERT_EQ(d->ParameterNamedValues(1).size(), 2u);
    EXPECT_EQ(d->ParameterNamedValues(1)[1].name, "on");
    EXPECT_TRUE(d->ParameterNamedValues(0).empty());
    // 100 dB lies above the range and clamps to 1.0; index 7 does not exist and yields NaN.
    EXPECT_DOUBLE_EQ(d->ParameterToNormalised(0, 100.0), 1.0);
    EXPECT_TRUE(std::isnan(d->ParameterToNormalised(7, 1.0)));
    EXPECT_EQ(d->PresetCount(), 2);
    EXPECT_EQ(d->PresetName(1), "Quiet");
    // Quiet moves gain to -20 dB, which is (-20 + 60) / 80 = 0.5.
    d->SelectPreset(1);
    EXPECT_EQ(d->CurrentPreset(), 1);
    EXPECT_NEAR(knob->Value(), 40.0 / 80.0, 1e-12);  // the preset's value reached the knob
}
