#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "reverb/ReverbTestKit.h"
#include "reverb/ReverbThalia.h"

using namespace orlune;

using test::Database;
using test::Impulse;
using test::Noise;
using test::Render;
using test::Stereo;

namespace {

// The plug-in's defaults for this mode; spatialization and spin off (the stereo path).
struct Settings {
    int32_t fs = 48000;
    int32_t block = 512;
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float pan = 0.0f;
    float modRate = 5.0f;
    float bloom = 0.75f;
    float air = 0.75f;
    float reverbTime = 2.0f;
    float hfDampening = 90.0f;
};

std::unique_ptr<ReverbThalia> Make(const Settings& s) {
    return std::make_unique<ReverbThalia>(s.fs, s.block, Database(s.fs, s.block), s.seed, s.spatialization, s.spin,
                                          s.scale, std::vector<float>{0.0f, s.pan, 0.0f}, s.modRate, s.bloom, s.air,
                                          -60.0f / s.reverbTime, -s.hfDampening);
}

// Index of the first non-zero sample (x.size() if none).
size_t FirstSound(const std::vector<float>& x) {
    return static_cast<size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

double Rms(const std::vector<float>& x, double fs, double from, double to) {
    const auto a = static_cast<size_t>(from * fs), b = static_cast<size_t>(to * fs);
    return std::sqrt(test::Energy(x, a, b) / static_cast<double>(b - a));
}

}  // namespace

TEST(ReverbThalia, CubeCornersDrawPrimesFromTheirWindow) {
    const std::vector<Point3> corners = ReverbThalia::Lattice();
    ASSERT_EQ(corners.size(), 8u);
    for (int32_t i = 0; i < 8; ++i) {
        const Point3& p = corners[static_cast<size_t>(i)];
        EXPECT_EQ(p.x, (i & 4) ? 0.5f : -0.5f) << i;
        EXPECT_EQ(p.z, (i & 2) ? 0.5f : -0.5f) << i;
        EXPECT_EQ(p.y, (i & 1) ? 0.5f : -0.5f) << i;
    }
    // Every corner of the 7 x 9 x 8 m room is 6.9642 m away: 982 samples at 48000 Hz and
    // 902 at 44100 Hz.
    struct Case {
        int32_t fs, distance, lo, hi;
    };
    for (const Case& c : {Case{48000, 982, 736, 1063}, Case{44100, 902, 676, 976}}) {
        Settings s;
        s.fs = c.fs;
        auto r = Make(s);
        const DelayWindow w = ReverbThalia::Window(c.distance);
        EXPECT_EQ(w.lo, c.lo);
        EXPECT_EQ(w.hi, c.hi);
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(r->Sources().Sources()[static_cast<size_t>(i)].distanceDelay, c.distance);
            const int32_t d = r->Sources().Delays()[static_cast<size_t>(i)];
            EXPECT_GE(d, c.lo);
            EXPECT_LE(d, c.hi);
            for (int32_t k = 2; k * k <= d; ++k) EXPECT_NE(d % k, 0) << d;
        }
        EXPECT_EQ(r->Network().Delays(), r->Sources().Delays());
    }
    // The same seed gives the same room after pan and decay changes.
    auto r = Make(Settings{});
    const Int32Array before = r->Sources().Delays();
    r->SetPanDepth({0.0f, 40.0f, 0.0f});
    r->SetDecayRate(-6.0f);
    r->Update();
    EXPECT_EQ(r->Sources().Delays(), before);
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->Sources().Delays(), before);
}

TEST(ReverbThalia, ModeParametersReachTheNetworkThroughUpdate) {
    auto r = Make(Settings{});
    EXPECT_FLOAT_EQ(r->Modulation().rate, 0.25f);
    EXPECT_EQ(r->Modulation().depth, 1.0f);
    EXPECT_FLOAT_EQ(r->Modulation().rate2, 0.25f);
    EXPECT_EQ(r->Modulation().aux1, 0.75f);
    EXPECT_FLOAT_EQ(r->Modulation().aux3, 1.0f - std::sqrt(0.75f));

    // Bloom 1: the Hadamard-type angle and the full diffuser gain; Air 1: the flat band-pass.
    r->SetBloom(1.0f);
    r->SetAir(1.0f);
    const float q = r->Network().BandPass(0).b0;
    EXPECT_NE(r->Network().RotationCos(), 0.7071068f);  // a setter alone changes nothing
    r->Update();
    EXPECT_FLOAT_EQ(r->Network().RotationCos(), 0.7071068f);
    EXPECT_FLOAT_EQ(r->Network().Diffuser(0, 0).gain, 0.31622776f);
    EXPECT_EQ(r->Modulation().aux3, 0.0f);
    EXPECT_NE(r->Network().BandPass(0).b0, q);

    // Bloom 0: angle pi/8, diffusers at gain 0. Mod Rate 0 stops both sweeps.
    r->SetBloom(0.0f);
    r->SetZyphireModRate(0.0f);
    r->Update();
    EXPECT_FLOAT_EQ(r->Network().RotationCos(), 0.9238795f);
    EXPECT_EQ(r->Network().Diffuser(5, 3).gain, 0.0f);
    EXPECT_EQ(r->Network().Modulation().ModIncrement(), 0.0f);
    EXPECT_EQ(r->Network().Diffuser(2, 1).phaseInc, 0.0f);
    r->SetZyphireModRate(10.0f);
    r->Update();
    EXPECT_FLOAT_EQ(r->Modulation().rate, 0.5f);
    EXPECT_FLOAT_EQ(r->Network().Diffuser(2, 1).phaseInc, 0.5f / 48000.0f);
}

TEST(ReverbThalia, BloomAttenuatesTheDirectSoundAtOnce) {
    // A silent send: what is left in the outputs is the direct sound times the factor.
    struct Case {
        float bloom, factor;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.25f, 0.775f}, Case{0.5f, 0.55f}, Case{0.75f, 0.325f}, Case{1.0f, 0.1f}}) {
        Settings s;
        s.bloom = c.bloom;
        auto r = Make(s);
        EXPECT_FLOAT_EQ(DirectSoundFactor(c.bloom), c.factor);
        const Stereo y = Render(*r, std::vector<float>(1000, 0.0f), 512, 0.8f);
        for (size_t k = 0; k < y.left.size(); ++k) {
            ASSERT_FLOAT_EQ(y.left[k], 0.8f * c.factor) << c.bloom;
            ASSERT_FLOAT_EQ(y.right[k], 0.8f * c.factor) << c.bloom;
        }
    }
    // The factor follows "Bloom" at the next block, before any Update.
    auto r = Make(Settings{});
    r->SetBloom(0.5f);
    const Stereo y = Render(*r, std::vector<float>(64, 0.0f), 64, 1.0f);
    EXPECT_FLOAT_EQ(y.left[0], 0.55f);
}

TEST(ReverbThalia, StereoPathSendsEvenLinesLeftAndOddLinesRightByDistance) {
    // Bloom 1: each line's first sample is the impulse through four diffusers at gain
    // 1/sqrt 10, the band-pass's b0 and the damping's b; the stereo path adds it on the
    // line's side times 1 / (1 + its delay in metres).
    EXPECT_NEAR(DistanceGain(1.0f, 736, 48000), 0.16083f, 1e-5f);
    EXPECT_NEAR(DistanceGain(1.0f, 1009, 48000), 0.12265f, 1e-5f);
    Settings s;
    s.bloom = 1.0f;
    auto centre = Make(s);
    s.pan = 99.0f;
    auto panned = Make(s);
    const auto x = Impulse(2048);
    const Stereo y = Render(*centre, x, 512), p = Render(*panned, x, 512);
    const Int32Array& d = centre->Sources().Delays();
    const float g = 0.31622776f, g4 = g * g * g * g;
    const float b0 = centre->Network().BandPass(0).b0;
    for (int32_t side = 0; side < 2; ++side) {
        int32_t first = 1 << 30;
        float expected = 0.0f;
        for (int32_t i = side; i < 8; i += 2) first = std::min(first, d[static_cast<size_t>(i)]);
        for (int32_t i = side; i < 8; i += 2) {
            if (d[static_cast<size_t>(i)] != first) continue;
            expected += DistanceGain(1.0f, first, 48000) * g4 * b0 * centre->Sources().DampingB()[static_cast<size_t>(i)];
        }
        const std::vector<float>& out = side == 0 ? y.left : y.right;
        EXPECT_EQ(FirstSound(out), static_cast<size_t>(first)) << side;
        EXPECT_NEAR(out[static_cast<size_t>(first)], expected, 1e-6f * std::fabs(expected) + 1e-9f) << side;
    }
    // "Pan/Depth Y" +99 %: 0.01 of the left and 1.99 of the right (to rounding: the lines
    // of a side partly cancel in their sum).
    const float peak = std::max(test::Peak(y.left), test::Peak(y.right));
    for (size_t k = 0; k < x.size(); ++k) {
        ASSERT_NEAR(p.left[k], 0.01f * y.left[k], 1e-6f * peak) << k;
        ASSERT_NEAR(p.right[k], 1.99f * y.right[k], 1e-6f * peak) << k;
    }
}

TEST(ReverbThalia, EveryPathIsHeardAndResetSilencesIt) {
    test::ExpectEveryPathHeardAndResetSilent(
        [](bool spatial, bool spin) {
            Settings s;
            s.spatialization = spatial;
            s.spin = spin;
            return Make(s);
        },
        512, 9600);
}

TEST(ReverbThalia, DecayTimeFollowsTheLoopLengthOverTheDelays) {
    // The damping loses twice "Reverb Time"'s rate over each line's delay, but a pass also
    // runs the tap's mean sweep (25 ms) and the four diffusers (each stage its length and
    // on average half its depth of a quarter of it): RT60 = RT / 2 x sum(paths) / sum(delays).
    const Settings s;
    auto r = Make(s);
    double delays = 0.0, paths = 0.0;
    for (const int32_t d : r->Sources().Delays()) {
        delays += d;
        paths += d + 0.025 * s.fs;
        for (const int32_t L : FDNHadamardZephyr::DiffuserLengths(d)) paths += L + std::ceil(L / 4.0) / 2.0;
    }
    const double expected = s.reverbTime / 2.0 * paths / delays;
    const Stereo y = Render(*r, Impulse(static_cast<size_t>(s.fs) * 3), 512);
    std::vector<float> mono(y.left.size());
    for (size_t k = 0; k < mono.size(); ++k) mono[k] = y.left[k] + y.right[k];
    const double measured = test::DecayTime(test::OctaveBand(mono, 250.0, s.fs), s.fs);
    EXPECT_NEAR(measured, expected, 0.1 * expected) << expected;
}

TEST(ReverbThalia, HighFrequencyDecayHasAFloorSoTheTailCannotGrow) {
    // Below 6 dB/s the lines are designed as at 6 dB/s; the setting itself stays.
    {
        Settings s;
        s.hfDampening = 0.0f;
        auto none = Make(s);
        s.hfDampening = 6.0f;
        auto floor = Make(s);
        s.hfDampening = 10.0f;
        auto more = Make(s);
        EXPECT_EQ(none->Sources().DampingA(), floor->Sources().DampingA());
        EXPECT_EQ(none->Sources().DampingB(), floor->Sources().DampingB());
        EXPECT_NE(more->Sources().DampingA(), floor->Sources().DampingA());
    }
    // The fastest sweep, no diffusion, a flat band-pass and the longest reverb time, in
    // the smallest room: a 5 s noise burst, then the tail must fall. Without the floor,
    // these grow (the first one 30 times over 50 s) and head for infinity.
    struct Case {
        int32_t fs;
        float room, reverbTime, hfDampening;
        double seconds;
    };
    const Case cases[] = {{8000, 5.0f, 99.0f, 0.0f, 60.0}, {8000, 5.0f, 99.0f, 2.0f, 60.0}, {48000, 8.0f, 99.0f, 0.0f, 25.0}};
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.scale = {c.room, c.room, c.room};
        s.modRate = 10.0f;
        s.bloom = 0.0f;
        s.air = 1.0f;
        s.reverbTime = c.reverbTime;
        s.hfDampening = c.hfDampening;
        auto r = Make(s);
        std::vector<float> x = Noise(static_cast<size_t>(5 * c.fs), 3);
        x.resize(static_cast<size_t>(c.seconds * c.fs), 0.0f);
        const Stereo y = Render(*r, x, 512);
        ASSERT_TRUE(test::AllFinite(y.left) && test::AllFinite(y.right)) << c.fs;
        const double at10 = Rms(y.left, c.fs, 10.0, 10.5), atEnd = Rms(y.left, c.fs, c.seconds - 0.5, c.seconds);
        EXPECT_LT(atEnd, at10) << c.fs << " " << c.hfDampening;
        EXPECT_GT(atEnd, 0.0) << c.fs;
    }
}

TEST(ReverbThalia, ModPhaseReachesTheTapsAndTheDiffusers) {
    auto r = Make(Settings{});
    r->SetModPhase(48000.0);  // one second
    const double tapCycles = 0.25 * 0.05;
    EXPECT_NEAR(r->Network().Modulation().ModPhase(), 6.283185307179586 * tapCycles, 1e-5);
    const IIRFilterAllpassNestedMod& d = r->Network().Diffuser(1, 2);
    EXPECT_NEAR(d.phase, std::fmod(d.phaseOffset + 0.25, 1.0), 1e-6);
}

// "Zyphire Mod Rate" 0 holds every diffuser's offset still, two stages at a whole sample.
// A new seed or room while the rings hold sound re-initialises the diffusers; 0.5 s of
// noise later the input stops, and 10 s on the tail must have fallen below -120 dB re the
// level under the noise: no tone may stay behind at the Nyquist frequency. Blocks of 512
// run the diffusers four samples at a time, blocks of 3 one sample at a time.
TEST(ReverbThalia, StillDiffusersLeaveNothingBehindAfterANewSeedOrRoom) {
    struct Case {
        int32_t fs;
        bool newRoom;  // "Scale X" 7 -> 12 m, else "Random Seed" 215 -> 216
        int32_t block;
    };
    const Case cases[] = {{44100, false, 512}, {44100, true, 3}, {48000, false, 3}, {48000, true, 512}};
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.block = c.block;
        s.modRate = 0.0f;
        auto r = Make(s);
        const Stereo before = Render(*r, Noise(static_cast<size_t>(c.fs), 5), c.block);
        if (c.newRoom) {
            r->SetScale({12.0f, 9.0f, 8.0f});
        } else {
            r->SetRandomSeed(216);
        }
        r->Update();
        Render(*r, Noise(static_cast<size_t>(c.fs / 2), 6), c.block);
        const Stereo tail = Render(*r, std::vector<float>(static_cast<size_t>(10 * c.fs), 0.0f), c.block);
        const double under = Rms(before.left, c.fs, 0.5, 1.0) + Rms(before.right, c.fs, 0.5, 1.0);
        const double end = Rms(tail.left, c.fs, 9.0, 10.0) + Rms(tail.right, c.fs, 9.0, 10.0);
        EXPECT_LT(20.0 * std::log10(end / under + 1e-300), -120.0)
            << c.fs << (c.newRoom ? " room" : " seed") << ", blocks of " << c.block;
    }
}
