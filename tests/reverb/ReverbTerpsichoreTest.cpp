#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/GeneratePrimes.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTerpsichore.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Database;
using test::Impulse;
using test::Render;
using test::Stereo;
using test::Sum;

namespace {

struct Settings {
    int32_t fs = 44100;
    int32_t block = 512;
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    float pan = 0.0f;
    float twirl = 4.0f;
    float lush = 0.5f;
    float mask = 0.75f;
    float reverbTime = 2.0f;
    float hf = 90.0f;  // "High Frequency Dampening"
};

std::unique_ptr<ReverbTerpsichore> Make(const Settings& s) {
    return std::make_unique<ReverbTerpsichore>(s.fs, s.block, Database(s.fs, s.block), s.seed, s.spatialization,
                                               s.spin, std::vector<float>{7.0f, 9.0f, 8.0f},
                                               std::vector<float>{0.0f, s.pan, 0.0f}, s.twirl, s.lush, s.mask,
                                               -60.0f / s.reverbTime, -s.hf);
}

}  // namespace

TEST(ReverbTerpsichore, SixteenFixedSourcesDrawDelaysFromHalfToThreeQuartersOfTheirTravelTime) {
    const std::vector<Point3> p = ReverbTerpsichore::Lattice();
    ASSERT_EQ(p.size(), 16u);
    struct Point {
        size_t i;
        float x, y, z;
    };
    for (const Point& c : {Point{0, -2, 0, -2}, Point{3, 0, 2, -2}, Point{4, -0.5f, -0.5f, -0.5f},
                           Point{9, 0.5f, -0.5f, 0.5f}, Point{11, 0.5f, 0.5f, 0.5f}, Point{14, 0, -2, 2}}) {
        EXPECT_EQ(p[c.i].x, c.x) << c.i;
        EXPECT_EQ(p[c.i].y, c.y) << c.i;
        EXPECT_EQ(p[c.i].z, c.z) << c.i;
    }
    auto r = Make({});
    Int32Array primes;
    BitArray sieve;
    GeneratePrimes(3000, primes, sieve);
    struct Group {
        std::vector<int32_t> sources;
        int32_t distanceDelay, lo, hi;
    };
    const Group groups[] = {
        {{0, 1, 12, 13}, 2755, 1377, 2065},
        {{2, 3, 14, 15}, 3121, 1560, 2340},
        {{4, 5, 6, 7, 8, 9, 10, 11}, 902, 451, 676},
    };
    for (const Group& g : groups) {
        for (int32_t i : g.sources) {
            const auto k = static_cast<size_t>(i);
            EXPECT_EQ(r->Sources().Sources()[k].distanceDelay, g.distanceDelay) << i;
            const int32_t delay = r->Sources().Delays()[k];
            EXPECT_GE(delay, g.lo) << i;
            EXPECT_LE(delay, g.hi) << i;
            EXPECT_TRUE(sieve.Test(delay)) << i;
        }
    }
    // The eight cube corners draw independently from one window.
    const Int32Array& d = r->Sources().Delays();
    EXPECT_GT(std::set<int32_t>(d.begin() + 4, d.begin() + 12).size(), 4u);
    // Pan and decay changes draw the same delays again; a new seed draws new ones.
    const Int32Array before = d;
    r->SetPanDepth({0.0f, 40.0f, 0.0f});
    r->SetDecayRate(-10.0f);
    r->SetHighFrequencyDecayRate(-20.0f);
    r->Update();
    EXPECT_EQ(r->Sources().Delays(), before);
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->Sources().Delays(), before);
    EXPECT_EQ(r->Network().Delays(), r->Sources().Delays());
}

TEST(ReverbTerpsichore, ModeValuesReachTheNetworkOnlyThroughItsModulation) {
    auto r = Make({});
    EXPECT_EQ(r->Modulation().rate, 0.4f);  // "Twirl Rate" / 10
    EXPECT_EQ(r->Modulation().depth, 1.0f);
    EXPECT_EQ(r->Modulation().rate2, 0.0f);
    EXPECT_EQ(r->Modulation().aux1, 0.5f);
    EXPECT_EQ(r->Modulation().aux2, 0.75f);
    EXPECT_FLOAT_EQ(r->Network().Modulation().CurrentDepth(), 2205.0f);  // full 50 ms from the start
    Render(*r, test::Noise(3000, 1), 512);
    const Int32Array delays = r->Sources().Delays();
    const SampleBlock a = r->Sources().DampingA(), b = r->Sources().DampingB();
    const float* ring = r->Network().Line(5).samples.data();
    r->SetTwirlRate(0.0f);
    r->SetLush(1.0f);
    r->SetMask(1.0f);
    r->Update();
    EXPECT_EQ(r->Sources().Delays(), delays);
    EXPECT_EQ(r->Sources().DampingA(), a);
    EXPECT_EQ(r->Sources().DampingB(), b);
    EXPECT_EQ(r->Network().Line(5).samples.data(), ring);  // nothing reallocated
    EXPECT_EQ(r->Network().Diffuser(5, 1).gain, 0.70710677f);
    // "Twirl Rate" 0 freezes the tap sweep and the diffusers where they are.
    const float tap = r->Network().Modulation().ModPhase();
    const float diffuser = r->Network().Diffuser(5, 1).phase;
    Render(*r, test::Noise(3001, 2), 512);
    EXPECT_EQ(r->Network().Modulation().ModPhase(), tap);
    EXPECT_EQ(r->Network().Diffuser(5, 1).phase, diffuser);
    // The rotations have glided to "Lush" 1.
    EXPECT_NEAR(std::atan2(r->Network().RotationSin(3), r->Network().RotationCos(3)) * 180.0 / M_PI, 19.6875, 0.011);
}

// "Mask" scales the direct sound already in the outputs before the reverb adds its own, in
// every output path, also when the reverb itself is silent, and without waiting for Update.
TEST(ReverbTerpsichore, MaskLowersTheDirectSound) {
    const float masks[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const float gains[] = {1.0f, 0.775f, 0.55f, 0.325f, 0.1f};
    for (int32_t path = 0; path < 4; ++path) {
        Settings s;
        s.spatialization = (path & 1) != 0;
        s.spin = (path & 2) != 0;
        auto r = Make(s);
        for (size_t k = 0; k < std::size(masks); ++k) {
            r->SetMask(masks[k]);  // no Update
            const Stereo out = Render(*r, std::vector<float>(700, 0.0f), 256, 0.5f);
            for (size_t t = 0; t < out.left.size(); ++t) {
                ASSERT_FLOAT_EQ(out.left[t], 0.5f * gains[k]) << path << " " << masks[k] << " " << t;
                ASSERT_FLOAT_EQ(out.right[t], 0.5f * gains[k]) << path << " " << masks[k] << " " << t;
            }
        }
    }
    // With a send, the reverb comes on top of the lowered direct sound, unscaled by it.
    Settings s;
    s.mask = 1.0f;
    auto masked = Make(s), dry = Make(s);
    const auto x = test::Noise(4000, 3);
    const Stereo withDirect = Render(*masked, x, 512, 1.0f), alone = Render(*dry, x, 512, 0.0f);
    EXPECT_GT(test::Energy(alone.left), 1e-3);
    for (size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(withDirect.left[t], alone.left[t] + 0.1f, 1e-6f) << t;
}

// Stereo path: line i reaches one side only, even lines the left, with 16 / (1 + its
// distance); "Pan/Depth Y" weights the sides by 2 (1 - pR) and 2 pR.
TEST(ReverbTerpsichore, StereoPathSendsEvenLinesLeftAndOddLinesRightWithTheirDistanceGains) {
    Settings s;
    auto r = Make(s);
    // A bare network with the reverb's design, fed the same send (DC-blocked), gives the lines.
    const ModParams p = r->Modulation();
    FDNHadamardIvy lines(r->Sources().Delays(), r->Sources().DampingA(), r->Sources().DampingB(), s.block, s.fs, &p);
    const auto x = Impulse(3000);
    const auto sent = test::ThroughSendStage(x, s.fs);
    SampleBlock in(512), scratch(512), line(512), out(512);
    std::vector<float> left(x.size(), 0.0f), right(x.size(), 0.0f);
    for (size_t pos = 0; pos < x.size(); pos += 512) {
        const auto n = static_cast<int32_t>(std::min<size_t>(512, x.size() - pos));
        std::copy_n(sent.begin() + static_cast<long>(pos), n, in.begin());
        lines.Process(in, scratch, n);
        for (int32_t i = 0; i < 16; ++i) {
            lines.Line(i).ReadLatest(line, n);
            const double g = 16.0 / (1.0 + r->Sources().Delays()[static_cast<size_t>(i)] / 44100.0 * 340.29);
            std::vector<float>& side = i % 2 == 0 ? left : right;
            for (int32_t t = 0; t < n; ++t) side[pos + static_cast<size_t>(t)] += static_cast<float>(g * line[t]);
        }
    }
    const Stereo centre = Render(*r, x, 512);
    const Stereo expected = test::ThroughOutputStage({left, right}, s.fs);
    EXPECT_GT(test::Peak(expected.left), 1e-3f);
    EXPECT_LE(test::MaxDifference(centre.left, expected.left), 1e-6f * test::Peak(expected.left));
    EXPECT_LE(test::MaxDifference(centre.right, expected.right), 1e-6f * test::Peak(expected.right));
    s.pan = 99.0f;
    auto panned = Make(s);
    const Stereo side = Render(*panned, x, 512);
    for (size_t t = 0; t < x.size(); ++t) {
        ASSERT_NEAR(side.left[t], 0.01f * centre.left[t], 1e-6f * test::Peak(left)) << t;
        ASSERT_NEAR(side.right[t], 1.99f * centre.right[t], 1e-6f * test::Peak(right)) << t;
    }
}

TEST(ReverbTerpsichore, EveryPathSoundsAndResetSilences) {
    for (int32_t path = 0; path < 4; ++path) {
        Settings s;
        s.spatialization = (path & 1) != 0;
        s.spin = (path & 2) != 0;
        auto r = Make(s);
        const Stereo out = Render(*r, Impulse(4000), 512);
        EXPECT_TRUE(test::AllFinite(out.left) && test::AllFinite(out.right)) << path;
        EXPECT_GT(test::Energy(out.left), 1e-6) << path;
        EXPECT_GT(test::Energy(out.right), 1e-6) << path;
        const Int32Array delays = r->Sources().Delays();
        r->Reset();
        r->SetModPhase(48000.0);
        const Stereo after = Render(*r, std::vector<float>(2000, 0.0f), 512);
        EXPECT_EQ(test::Peak(after.left), 0.0f) << path;
        EXPECT_EQ(test::Peak(after.right), 0.0f) << path;
        EXPECT_EQ(r->Sources().Delays(), delays);
    }
}

// The taps read on average 25 ms behind the delays the damping was designed for, so the
// low band decays more slowly than "Reverb Time": RT60 = T x sum(d_i + 0.025 fs) / sum(d_i).
TEST(ReverbTerpsichore, LowBandDecayFollowsTheSweptTapLength) {
    Settings s;
    s.fs = 48000;
    s.reverbTime = 2.0f;
    auto r = Make(s);
    double sum = 0.0;
    for (int32_t d : r->Sources().Delays()) sum += d;
    const double expected = s.reverbTime * (sum + 16 * 0.025 * s.fs) / sum;
    const Stereo h = Render(*r, Impulse(static_cast<size_t>(5.5 * s.fs)), 512);
    const double measured = test::DecayTime(test::OctaveBand(Sum(h), 250.0, s.fs), s.fs);
    EXPECT_NEAR(measured, expected, 0.1 * expected);
}

TEST(ReverbTerpsichore, MovingTapsHoldTheHighFrequenciesToTheirFloor) {
    // While the taps move, "High Frequency Dampening" below 6 dB/s designs as 6: the slow
    // sweep spreads the louder band below into the top of the spectrum. Standing taps keep
    // the knob; turning "Twirl Rate" to 0 and back designs as a reverb built there.
    Settings moving, asked, standing;
    moving.reverbTime = asked.reverbTime = standing.reverbTime = 99.0f;
    moving.hf = standing.hf = 0.0f;
    asked.hf = 6.0f;
    standing.twirl = 0.0f;
    auto m = Make(moving), a = Make(asked), s = Make(standing);
    EXPECT_EQ(m->Sources().DampingA(), a->Sources().DampingA());
    EXPECT_EQ(m->Sources().DampingB(), a->Sources().DampingB());
    m->SetTwirlRate(0.0f);
    m->Update();
    EXPECT_EQ(m->Sources().DampingA(), s->Sources().DampingA());
    EXPECT_EQ(m->Sources().DampingB(), s->Sources().DampingB());
    m->SetTwirlRate(moving.twirl);
    m->Update();
    EXPECT_EQ(m->Sources().DampingA(), a->Sources().DampingA());
    EXPECT_EQ(m->Sources().DampingB(), a->Sources().DampingB());
}

TEST(ReverbTerpsichore, FactoryBuildsItForModeSix) {
    ReverbArguments a;
    a.sampleRate = 44100;
    a.blockSize = 256;
    a.hrtfDatabase = Database(44100, 256);
    std::unique_ptr<ReverbOrlune> r(CreateReverbOfMode(6, a));
    auto* hedera = dynamic_cast<ReverbTerpsichore*>(r.get());
    ASSERT_NE(hedera, nullptr);
    EXPECT_EQ(hedera->Modulation().rate, 0.4f);
    EXPECT_EQ(hedera->Modulation().aux2, 0.75f);
}
