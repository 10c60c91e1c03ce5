#include <gtest/gtest.h>

#include <cmath>

#include "dsp/TimelinePhase.h"

using namespace orlune;

namespace {

// A step (cycles per sample), a position and an offset (cycles).
struct Lock {
    double step, position, offset;
};

const Lock kLocks[] = {
    {0.25 / 44100.0, 44100.0, 0.0},        // a quarter cycle after one second
    {5.0 / 48000.0, 480300.0, 0.375},      // ten seconds of a 5 Hz LFO, offset
    {-3.7e-5, 1e9, 0.1},                   // backwards, six hours on
    {0.4999, 12345.5, 0.0},                // half a sample
    {2.0 / 44100.0, -30000.0, 0.0},        // before position 0
    {1e-6, 4503599627370496.0, 0.0},       // 2^52 samples (whole positions still exact)
};

// The phase in [0, 1) of position x step + offset, in long double.
double Expected(const Lock& l, double position) {
    const long double c = static_cast<long double>(position) * static_cast<long double>(l.step) + l.offset;
    return static_cast<double>(c - floorl(c));
}

double CycleDistance(double a, double b) { return std::fabs(std::remainder(a - b, 1.0)); }

}  // namespace

// Set from a position, the phase is the oscillator's at that position; run on by n samples,
// in any grouping, it is bit for bit the phase set from the position n samples on.
TEST(TimelinePhase, RunningOnIsSettingFromTheLaterPosition) {
    for (const Lock& l : kLocks) {
        TimelinePhase from, later;
        from.SetStep(l.step);
        later.SetStep(l.step);
        from.SetFromPosition(l.position, l.offset);
        // The step is held to 2^-64 of a cycle, which the position multiplies.
        const double tolerance = 1e-12 + std::fabs(l.position) * 0x1p-64;
        EXPECT_LT(CycleDistance(from.CyclesExact(), Expected(l, l.position)), tolerance) << l.position;
        for (int k = 0; k < 7; ++k) from.Advance();
        for (int k = 0; k < 3; ++k) from.Advance(4);
        from.Advance(1000);
        later.SetFromPosition(l.position + 1019.0, l.offset);
        EXPECT_EQ(from.Units(), later.Units()) << l.position;
        EXPECT_GE(from.Cycles(), 0.0f);
        EXPECT_LT(from.Cycles(), 1.0f);
        EXPECT_LE(std::fabs(static_cast<double>(from.Cycles()) - from.CyclesExact()), 0x1p-24);
        EXPECT_EQ(from.Cycles(3), TimelinePhase::CyclesOf(from.Units() + 3 * from.StepUnits()));
    }
}

TEST(TimelinePhase, AnyPositionGivesAPhaseWithinOneCycle) {
    TimelinePhase p;
    p.SetStep(1.0 / 3.0);
    for (double pos : {1e300, -1e300, 4.5e18, std::nan(""), static_cast<double>(INFINITY)}) {
        p.SetFromPosition(pos, 0.5);
        EXPECT_GE(p.CyclesExact(), 0.0) << pos;
        EXPECT_LT(p.CyclesExact(), 1.0) << pos;
    }
    p.SetFromPosition(std::nan(""), 0.25);  // counts as position 0
    EXPECT_EQ(p.CyclesExact(), 0.25);
    p.SetStep(1.25);  // whole cycles per sample drop out
    p.SetCycles(0.0);
    p.Advance(4);
    EXPECT_EQ(p.CyclesExact(), 0.0);
}
