/*
 * Tests how the plug-in routes each parameter change to the recording reverb. The fixture builds a
 * host at 44100 Hz with 512-frame blocks, and its Change helper sets one parameter, checks that
 * exactly one Update ends the calls, and returns the rest. The tests check each setter and its
 * unit conversion, check that repeated or equivalent values reach no setter, and check that a mode
 * change or a new rate builds a reverb from cached values. Further tests cover source, data set,
 * echo, orientation and preset effects. RecordingReverb's call log, counters and last arguments
 * are class-level, so tests clear them or compare against a snapshot.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OrluneTestHost.h"
#include "RecordingReverb.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

// Used for the expected yaw: 45 degrees is kPi / 4 radians.
constexpr double kPi = 3.14159265358979323846;

// The created and destroyed counters are never reset here, so tests compare them with a snapshot
// taken earlier.
struct Routing : ::testing::Test {
    UseRecordingReverb recording;
    std::unique_ptr<OrluneTestHost> host;
    void SetUp() override {
        host = std::make_unique<OrluneTestHost>(44100, 512);
        // Drops whatever building the host logged, so each test reads only what it causes.
        RecordingReverb::calls.clear();
    }
    // The calls one parameter change makes, Update excluded (checked on its own).
    std::vector<ReverbCall> Change(int index, double value) {
        // Cleared first so the count and back() below see only this change.
        RecordingReverb::calls.clear();
        host->SetExact(index, value);
        std::vector<ReverbCall> calls;
        // Update is counted, not returned, so expected lists hold only setters; every change, even
        // one with no route, must give exactly one Update.
        int updates = 0;
        for (const auto& c : RecordingReverb::calls) {
            if (c.name == "Update") {
                ++updates;
            } else {
                calls.push_back(c);
            }
        }
        EXPECT_EQ(updates, 1) << "index " << index;
        // No setter may follow the Update within the same change.
        EXPECT_EQ(RecordingReverb::calls.back().name, "Update") << "index " << index;
        return calls;
    }
};

using Calls = std::vector<ReverbCall>;

}  // namespace

// The cases run in order on one host, so later expectations carry earlier values: the wind rate's
// SetDelayModulation sees the depth 0.5 set just before, giving {1, 0.5, 2}.
TEST_F(Routing, EveryReverbParameterReachesItsSetter) {
    const float f01 = 0.1f;  // a value not exact in single precision
    struct Case {
        int index;
        double value;
        Calls expected;
    };
    // Values arrive in the reverb's units: dampening 120 is negated to -120, and a reverb time of
    // 4 becomes -60 / 4 = -15. Untouched scale axes stay at 7 and 8, and pan x and z stay at 0.
    const Case cases[] = {
        {kSpecularDecayMultiplier, 0.25, {{"SetSpecularDecayMultiplier", {0.25}}}},
        {kDiffuseDecayMultiplier, 0.75, {{"SetDiffuseDecayMultiplier", {0.75}}}},
        {kHighFrequencyDampening, 120, {{"SetHighFrequencyDecayRate", {-120}}}},
        {kReverbTime, 4, {{"SetDecayRate", {-15}}}},
        {kScaleY, 12.5, {{"SetScale", {7, 12.5, 8}}}},
        {kPanDepthY, -40, {{"SetPanDepth", {0, -40, 0}}}},
        {kQuality, 5, {{"SetQuality", {5}}, {"Reset", {}}}},  // mode 0: also a reset
        {kEnableSpatialization, 0, {{"SetSpatialization", {0}}}},
        {kSpinModulation, 1, {{"SetSpinModulation", {1}}, {"Reset", {}}}},
        {kRandomSeed, 42, {{"SetRandomSeed", {42}}}},
        {kLatticePattern, 1, {{"SetLatticePattern", {1}}}},
        {kDiscreteAmount, 0.25, {{"SetDiscreteAmount", {0.25}}}},
        {kBlendRate, 0.5, {{"SetBlendRate", {0.5}}}},
        {kDelayModulationDepth, 0.5, {{"SetDelayModulation", {1, 0.5, 0}}}},
        {kWindModulationRate, 2, {{"SetDelayModulation", {1, 0.5, 2}}}},
        {kPitchShift, -7, {{"SetPitchShift", {-7}}}},
        {kPitchSlide, 250, {{"SetPitchSlide", {250}}}},
        {kEcho, 0.5, {{"SetEcho", {0.5}}}},
        {kVibModulationRate, 3, {{"SetVibratoModulation", {3, f01}}}},
        {kSwellSends, 0.25, {{"SetSwellSends", {0.25}}}},
        {kOsmosisRate, 2, {{"SetOsmosisRate", {2}}}},
        {kOpacity, 0.25, {{"SetOpacity", {0.25}}}},
        {kOsmosisDirection, 0.75, {{"SetOsmosisDirection", {0.75}}}},
        {kTwirlRate, 6, {{"SetTwirlRate", {6}}}},
        {kLush, 0.25, {{"SetLush", {0.25}}}},
        {kMask, 0.5, {{"SetMask", {0.5}}}},
        {kZyphireModRate, 2, {{"SetZyphireModRate", {2}}}},
        {kAir, 0.5, {{"SetAir", {0.5}}}},
        {kBloom, 0.25, {{"SetBloom", {0.25}}}},
        {kNonlinearModRate, 8, {{"SetNonlinearModRate", {8}}}},
        {kDensity, 0.5, {{"SetDensity", {0.5}}}},
        {kSpread, 0.25, {{"SetSpread", {0.25}}}},
        // No reverb route: only the Update.
        {kGain, -12, {}},
        {kDummyVar, 0.5, {}},
        {kDummyVar2, 1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Change(c.index, c.value), c.expected) << host->plug->ParameterAt(c.index)->Name();
}

TEST_F(Routing, AValueSetAgainReachesNoSetter) {
    // Every parameter at its own fraction of its range (values rarely exact in single
    // precision, which the reverb is handed), then set again: the first reaches the reverb
    // where the value has a route, the second nothing but the Update.
    for (int i = 0; i < kNumParams; ++i) {
        // The mode is left out because changing it rebuilds the reverb; it is checked once below
        // against the creation count.
        if (i == kReverbMode) continue;
        const ParameterRecord* p = host->plug->ParameterAt(i);
        // Each index gets its own fraction, e.g. index 0 sits at 1/97 of its range, so few values
        // are exact as floats.
        const double v = p->Minimum() + (p->Maximum() - p->Minimum()) * (i + 1) / 97.0;
        Change(i, v);
        // Get returns the value the plug-in holds, so setting it back must reach no setter.
        EXPECT_EQ(Change(i, host->Get(i)), Calls{}) << p->Name();
    }
    const int created = RecordingReverb::created;
    EXPECT_EQ(Change(kReverbMode, host->Get(kReverbMode)), Calls{});
    EXPECT_EQ(RecordingReverb::created, created);
    // A value that lands on the same setting once cached acts no more than the same value.
    EXPECT_EQ(Change(kRandomSeed, 42), (Calls{{"SetRandomSeed", {42}}}));
    // 42.4 lands on the same whole seed 42, so the cached setting is unchanged.
    EXPECT_EQ(Change(kRandomSeed, 42.4), Calls{});
    EXPECT_EQ(Change(kEcho, 0.5), (Calls{{"SetEcho", {0.5}}}));
    // The next double above 0.5 narrows to the same float 0.5 already sent.
    EXPECT_EQ(Change(kEcho, std::nextafter(0.5, 1.0)), Calls{});
    // Quality outside mode 0: the setter only.
    Change(kReverbMode, 2);
    // The mode is now 2, so no Reset follows, unlike the mode-0 case in the first test.
    EXPECT_EQ(Change(kQuality, 4), (Calls{{"SetQuality", {4}}}));
}

TEST_F(Routing, ReverbModeChangeRebuildsWithTheCachedValues) {
    Change(kBloom, 0.25);
    Change(kAir, 0.5);
    const int created = RecordingReverb::created;
    EXPECT_EQ(Change(kReverbMode, 0), Calls{});  // same mode: nothing rebuilt
    EXPECT_EQ(RecordingReverb::created, created);
    Change(kReverbMode, 7);
    EXPECT_EQ(RecordingReverb::created, created + 1);
    // Every reverb made before the switch, the replaced one included, has been destroyed.
    EXPECT_EQ(RecordingReverb::destroyed, created);
    EXPECT_EQ(RecordingReverb::lastMode, 7);
    EXPECT_EQ(host->plug->CurrentReverbMode(), 7);
    const ReverbArguments& a = RecordingReverb::lastArguments;
    EXPECT_EQ(a.bloom, 0.25f);
    EXPECT_EQ(a.air, 0.5f);
    // These settings were never changed, so they come from the host's start: -30 is -60 / T with a
    // reverb time T of 2, and dampening 90 gives -90.
    EXPECT_EQ(a.seed, 215);
    EXPECT_EQ(a.scale, (std::vector<float>{7, 9, 8}));
    EXPECT_EQ(a.decayRate, -30.0f);
    EXPECT_EQ(a.highFrequencyDecayRate, -90.0f);
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(a.hrtfDatabase, host->plug->DataSet());
}

TEST_F(Routing, EveryReverbSettingReachesTheArgumentsOfTheNextReverb) {
    // Every parameter at its own fraction of its range (values rarely exact in single
    // precision); a reverb built after these changes and one built by the set-up for a new
    // rate both get each setting in the unit the reverbs take.
    for (int i = 0; i < kNumParams; ++i) {
        const ParameterRecord* p = host->plug->ParameterAt(i);
        // The mode is set last, so the mode-3 reverb is built once with every other value already
        // in place.
        if (i != kReverbMode) host->SetExact(i, p->Minimum() + (p->Maximum() - p->Minimum()) * (i + 1) / 97.0);
    }
    host->SetExact(kReverbMode, 3);
    const ReverbArguments changed = RecordingReverb::lastArguments;
    // A new rate builds another reverb; the ASSERT stops the test if none at 48000 was built,
    // since setUp would then repeat the earlier arguments.
    host->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    const ReverbArguments setUp = RecordingReverb::lastArguments;
    ASSERT_EQ(setUp.sampleRate, 48000);

    using A = ReverbArguments;
    // Each parameter index is paired with the member it must fill, so one loop checks every
    // float-valued setting.
    const std::pair<int, float A::*> floats[] = {
        {kSpecularDecayMultiplier, &A::specularDecayMultiplier}, {kDiffuseDecayMultiplier, &A::diffuseDecayMultiplier},
        {kDiscreteAmount, &A::discreteAmount}, {kBlendRate, &A::blendRate},
        {kDelayModulationRate, &A::delayModulationRate}, {kDelayModulationDepth, &A::delayModulationDepth},
        {kWindModulationRate, &A::windModulationRate}, {kPitchShift, &A::pitchShift}, {kEcho, &A::echo},
        {kVibModulationRate, &A::vibratoRate}, {kVibModulationDepth, &A::vibratoDepth},
        {kSwellSends, &A::swellSends}, {kOsmosisRate, &A::osmosisRate}, {kOpacity, &A::opacity},
        {kOsmosisDirection, &A::osmosisDirection}, {kTwirlRate, &A::twirlRate}, {kLush, &A::lush},
        {kMask, &A::mask}, {kZyphireModRate, &A::zyphireModRate}, {kAir, &A::air}, {kBloom, &A::bloom},
        {kNonlinearModRate, &A::nonlinearModRate}, {kDensity, &A::density}, {kSpread, &A::spread},
    };
    const std::pair<int, int32_t A::*> wholes[] = {
        {kQuality, &A::quality}, {kRandomSeed, &A::seed}, {kLatticePattern, &A::latticePattern},
        {kPitchSlide, &A::pitchSlide},
    };
    // Expectations use the value the plug-in holds, not the value set, so its own rounding to
    // steps is accounted for.
    auto v = [&](int i) { return host->Get(i); };
    for (const A& a : {changed, setUp}) {
        for (auto [i, member] : floats) EXPECT_EQ(a.*member, static_cast<float>(v(i))) << i;
        for (auto [i, member] : wholes) EXPECT_EQ(a.*member, static_cast<int32_t>(v(i))) << i;
        EXPECT_EQ(a.spatialization, v(kEnableSpatialization) != 0.0);
        EXPECT_EQ(a.spinModulation, v(kSpinModulation) != 0.0);
        EXPECT_EQ(a.scale, (std::vector<float>{static_cast<float>(v(kScaleX)), static_cast<float>(v(kScaleY)),
                                               static_cast<float>(v(kScaleZ))}));
        EXPECT_EQ(a.panDepth, (std::vector<float>{0.0f, static_cast<float>(v(kPanDepthY)), 0.0f}));
        // These are the same conversions the setters use: reverb time T becomes -60 / T, and
        // dampening is negated.
        EXPECT_EQ(a.decayRate, static_cast<float>(-60.0 / v(kReverbTime)));
        EXPECT_EQ(a.highFrequencyDecayRate, static_cast<float>(-v(kHighFrequencyDampening)));
    }
}

TEST_F(Routing, HostOpenRunsEveryParameterAndUpdatesTheReverb89Times) {
    RecordingReverb::calls.clear();
    host->Dispatch(vst2::effOpen);
    // One Update for each index from 0 to 88; 89 is already outside the table, as the next test
    // uses.
    EXPECT_EQ(RecordingReverb::Named("Update").size(), 89u);
}

TEST_F(Routing, IndicesOutsideTheTableStillUpdateAndReadNothing) {
    RecordingReverb::calls.clear();
    host->plug->ParameterChanged(-1);
    host->plug->ParameterChanged(89);
    host->plug->ParameterChanged(100000);
    EXPECT_EQ(RecordingReverb::Named("Update").size(), 3u);
    // The three Updates make up the whole log, so no setter ran for any out-of-range index.
    EXPECT_EQ(RecordingReverb::calls.size(), 3u);
}

TEST_F(Routing, SourcesListenerAndEchoParameters) {
    Orlune& p = *host->plug;
    // Angles are in degrees: elevation 90 puts source 0 on the z axis, and azimuth 90 at elevation
    // 0 puts it on the y axis, at unit length.
    host->SetExact(SourceParamIndex(0, kSourceElevation), 90);  // straight up
    EXPECT_NEAR(p.SourcePosition(0).x, 0, 1e-6);
    EXPECT_NEAR(p.SourcePosition(0).z, 1, 1e-6);
    host->SetExact(SourceParamIndex(0, kSourceElevation), 0);
    host->SetExact(SourceParamIndex(0, kSourceAzimuth), 90);
    EXPECT_NEAR(p.SourcePosition(0).y, 1, 1e-6);
    host->SetExact(SourceParamIndex(2, kSourceDistance), 0.5);
    EXPECT_EQ(p.SourceDistance(2), 0.5f);
    host->SetExact(SourceParamIndex(1, kSourceMute), 0);
    EXPECT_FALSE(p.SourceMuted(1));
    host->SetExact(SourceParamIndex(1, kSourceMute), 1);
    EXPECT_TRUE(p.SourceMuted(1));

    host->SetExact(kScaleInterauralDelay, 80);  // above the data set's limit
    // Only an upper bound is checked: the data set holds the ITD scale at 50 or below.
    EXPECT_LE(p.DataSet()->ItdScale(), 50.0f);
    host->SetExact(kEnableHemisphereITD, 0);
    EXPECT_FALSE(p.DataSet()->hemisphereITD);
    host->SetExact(kEnableSpatialization, 0);
    EXPECT_EQ(p.DataSet()->Mode(), 1);

    // "Dub Delay" 1 -> 2 at 44100 Hz: 22050 samples; "Reverb Time" moves only the gains.
    host->SetExact(kDubDelay, 2);
    EXPECT_EQ(p.EchoDelay(), 22050);
    const float g1 = p.Echo().g1;
    host->SetExact(kReverbTime, 6);
    EXPECT_EQ(p.EchoDelay(), 22050);
    // A longer reverb time raises the echo gain g1 and leaves the delay length alone.
    EXPECT_GT(p.Echo().g1, g1);

    host->SetExact(kOrientationYaw, 45);
    EXPECT_NEAR(p.BaseOrientation().z, kPi / 4, 1e-6) ;
    host->Render({}, 512, 512);  // the head follows from the next block
    EXPECT_EQ(p.CurrentOrientation(), p.BaseOrientation());
}

TEST_F(Routing, SelectingAProgramAppliesItAndTheMixLockKeepsMix) {
    Orlune& p = *host->plug;
    host->SetExact(kMix, 40);
    p.mixLock = true;
    // Reset so the check below counts only the automations the preset selection sends.
    OrluneTestHost::automations = 0;
    p.SelectPreset(13);  // "Grand Hall"
    EXPECT_EQ(host->Get(kReverbTime), 4.5);
    EXPECT_EQ(host->Get(kMix), 40);
    // With the lock on, the preset's Mix is overridden back to 40, and that is the last automation
    // the host hears.
    EXPECT_EQ(OrluneTestHost::lastAutomatedIndex, kMix);  // the host hears "Mix" go back
    EXPECT_GE(OrluneTestHost::automations, 1);
    EXPECT_EQ(RecordingReverb::lastArguments.scale, (std::vector<float>{7, 9, 8}));
    host->Dispatch(vst2::effSetProgram, 0, 3);  // "Sparkle Room": mode 1
    EXPECT_EQ(p.CurrentReverbMode(), 1);
    EXPECT_EQ(host->Get(kMix), 40);
    p.mixLock = false;
    // With the lock off, program 0 applies its own Mix of 100.
    host->Dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_EQ(host->Get(kMix), 100);
}
