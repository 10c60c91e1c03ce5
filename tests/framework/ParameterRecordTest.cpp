#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "framework/ParameterRecord.h"

using namespace orlune;

TEST(ParameterRecord, DisplayPrecisionFollowsTheStep) {
    struct Case {
        double step;
        int precision;
    };
    for (Case c : {Case{0.5, 1}, Case{0.01, 2}, Case{0.05, 2}, Case{1.0, 0}, Case{0.1, 1}, Case{1e-9, 6}}) {
        ParameterRecord p;
        p.DefineDouble("x", 0.0, -10.0, 10.0, c.step, "u");
        EXPECT_EQ(p.DisplayPrecision(), c.precision) << "step " << c.step;
    }
}

TEST(ParameterRecord, DisplayTexts) {
    ParameterRecord gain, time, yaw, flag, count;
    gain.DefineDouble("Gain", -6, -60, 20, 1, "dB");
    time.DefineDouble("Reverb Time", 2, 0.1, 99, 0.01, "sec.");
    yaw.DefineDouble("Orientation Yaw", 0, -180, 180, 0.5, "Degrees");
    flag.DefineBool("Solo", false, "Flag");
    count.DefineInt("Quality", 3, 0, 5, "Q");
    EXPECT_EQ(gain.DisplayText(), "-6");
    EXPECT_EQ(time.DisplayText(), "2.00");
    EXPECT_EQ(yaw.DisplayText(), "0.0");
    EXPECT_EQ(flag.DisplayText(), "off");
    flag.Set(1);
    EXPECT_EQ(flag.DisplayText(), "on");
    EXPECT_EQ(count.DisplayText(), "3");
    EXPECT_EQ(gain.Label(), "dB");
}

TEST(ParameterRecord, MaximumIsRaisedToOneStepAboveMinimum) {
    ParameterRecord p;
    p.DefineDouble("x", 0, 5, 2, 0.5);
    EXPECT_EQ(p.Maximum(), 5.5);
}

TEST(ParameterRecord, NormalisedValuesRoundIntegersHalfUpAndClampBothEnds) {
    ParameterRecord quality, flag, gain;
    quality.DefineInt("Quality", 3, 0, 5);
    flag.DefineBool("Flag", false);
    gain.DefineDouble("Gain", -6, -60, 20, 1);

    quality.SetNormalized(0.5);  // 2.5 rounds half up
    EXPECT_EQ(quality.Value(), 3);
    flag.SetNormalized(0.49);
    EXPECT_EQ(flag.Value(), 0);
    flag.SetNormalized(0.5);
    EXPECT_EQ(flag.Value(), 1);

    gain.SetNormalized(0.25);
    EXPECT_DOUBLE_EQ(gain.Value(), -40.0);
    EXPECT_DOUBLE_EQ(gain.GetNormalized(), 0.25);

    // Host values outside 0..1, infinities and NaN never leave the range.
    gain.SetNormalized(-3.0);
    EXPECT_EQ(gain.Value(), -60);
    gain.SetNormalized(7.0);
    EXPECT_EQ(gain.Value(), 20);
    gain.SetNormalized(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(gain.Value(), -60);
    gain.SetNormalized(std::nan(""));
    EXPECT_EQ(gain.Value(), -60);
    gain.Set(std::nan(""));
    EXPECT_EQ(gain.Value(), -60);
    gain.Set(1e300);
    EXPECT_EQ(gain.Value(), 20);
    gain.Set(-1e300);
    EXPECT_EQ(gain.Value(), -60);
}

// A value set in the parameter's own unit (a saved state) lands on a whole step for int and
// bool parameters, halves up as from a normalised value; a double keeps its value.
TEST(ParameterRecord, SetValuesOfWholeNumberParametersAreRounded) {
    ParameterRecord slide, flag, gain;
    slide.DefineInt("Pitch Slide", 0, -1000, 1000);
    flag.DefineBool("Flag", false);
    gain.DefineDouble("Gain", -6, -60, 20, 1);
    struct Case {
        ParameterRecord* p;
        double set, held;
    };
    const Case cases[] = {
        {&slide, 4.5, 5},    {&slide, 4.49, 4},  {&slide, -2.5, -2}, {&slide, -2.51, -3},
        {&slide, 1e12, 1000}, {&flag, 0.49, 0},  {&flag, 0.5, 1},    {&flag, -7, 0},
        {&gain, 2.5, 2.5},   {&gain, -0.25, -0.25},
    };
    for (const Case& c : cases) {
        c.p->Set(c.set);
        EXPECT_EQ(c.p->Value(), c.held) << c.p->Name() << " " << c.set;
        EXPECT_EQ(c.p->Conform(c.set), c.held) << c.p->Name() << " " << c.set;
    }
}

// The normalised value of the current value, handed back as the editor holds it (double) or
// as a host reads it (single precision), keeps the value exactly; the way back through the
// range would land a rounding step off (7 -> 0.07 -> 7.000000000000001). A value one step of
// the host's precision away still moves it.
TEST(ParameterRecord, ItsOwnNormalisedValueHandedBackKeepsTheValue) {
    ParameterRecord mix, time;
    mix.DefineDouble("Mix", 100, 0, 100, 1);
    time.DefineDouble("Reverb Time", 2, 0.1, 99, 0.01);
    const std::pair<ParameterRecord*, double> cases[] = {{&mix, 7.0}, {&mix, 3.5}, {&time, 1.98}, {&time, 3.86}};
    for (auto [p, v] : cases) {
        p->Set(v);
        ASSERT_NE(p->FromNormalized(p->GetNormalized()), v) << "no rounding step to keep";
        p->SetNormalized(p->GetNormalized());
        EXPECT_EQ(p->Value(), v) << p->Name();
        p->SetNormalizedFromHost(static_cast<float>(p->GetNormalized()));
        EXPECT_EQ(p->Value(), v) << p->Name();
        p->SetNormalizedFromHost(std::nextafter(static_cast<float>(p->GetNormalized()), 2.0f));
        EXPECT_GT(p->Value(), v) << p->Name();
    }
}
