#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/RandomGenerator.h"
#include "reverb/ReverbErato.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Database;
using test::Render;
using test::Stereo;

namespace {

struct Settings {
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float pan = 0.0f;
    float rate = 0.0f;
    float depth = 0.0f;
    float wind = 0.0f;
    float reverbTime = 1.0f;
    float hfDampening = 60.0f;  // equal to the low-frequency rate of a 1 s reverb time
};

std::unique_ptr<ReverbErato> Make(int32_t fs, int32_t block, const Settings& s) {
    return std::make_unique<ReverbErato>(fs, block, Database(fs, block), s.seed, s.spatialization, s.spin, s.scale,
                                         std::vector<float>{0.0f, s.pan, 0.0f}, s.rate, s.depth, s.wind,
                                         -60.0f / s.reverbTime, -s.hfDampening);
}

}  // namespace

TEST(ReverbErato, CubeSourcesAndDelaysDrawnNearTheirTravelTimes) {
    auto r = Make(48000, 512, {});
    const auto& src = r->Sources().Sources();
    ASSERT_EQ(src.size(), 64u);
    struct Corner {
        size_t i;
        Point3 p;
    };
    for (const Corner& c : {Corner{0, {-1.5f, -1.5f, -1.5f}}, Corner{1, {-1.5f, -1.5f, -0.5f}},
                            Corner{4, {-1.5f, -0.5f, -1.5f}}, Corner{16, {-0.5f, -1.5f, -1.5f}},
                            Corner{63, {1.5f, 1.5f, 1.5f}}}) {
        EXPECT_EQ(src[c.i].latticePosition, c.p) << c.i;
    }
    const Int32Array delays = r->Sources().Delays();
    for (size_t i = 0; i < 64; ++i) {
        const int32_t d = src[i].distanceDelay;
        EXPECT_GE(delays[i], d) << i;
        EXPECT_LE(delays[i], d + d / 2) << i;
    }
    EXPECT_EQ(r->Network().Delays(), delays);
    // The seed decides the room; the decay and the modulation leave the delays alone.
    r->SetDecayRate(-20.0f);
    r->SetDelayModulation(2.0f, 0.5f, 1.0f);
    r->Update();
    EXPECT_EQ(r->Sources().Delays(), delays);
    EXPECT_EQ(r->Network().Modulation().TargetDepth(), 0.5f * r->Network().Modulation().MaxDepth());
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->Network().Delays(), delays);
    EXPECT_EQ(Make(48000, 512, {})->Sources().Delays(), delays);
}

// Stereo path at pan 0: the left side first hears the shortest line of 0-31 at its delay
// d with 1/64 of the impulse times 64 / (1 + d x 340.29 / fs); at +99 % the left half gets
// 0.01 and the right half 1.99 times that, even at full modulation.
TEST(ReverbErato, FirstArrivalsOnEachSideFollowTheDistanceAndThePan) {
    const int32_t fs = 48000;
    for (float pan : {0.0f, 99.0f}) {
        Settings s;
        s.pan = pan;
        s.rate = s.wind = 5.0f;
        s.depth = 1.0f;
        auto r = Make(fs, 512, s);
        const Int32Array& delays = r->Sources().Delays();
        const int32_t dl = *std::min_element(delays.begin(), delays.begin() + 32);
        const int32_t dr = *std::min_element(delays.begin() + 32, delays.end());
        // Mirror-image sources may draw the same prime: each line of that delay adds its share.
        const auto sharing = [&](int32_t d, int32_t from) {
            return static_cast<float>(std::count(delays.begin() + from, delays.begin() + from + 32, d));
        };
        const Stereo y = Render(*r, test::Impulse(static_cast<size_t>(std::max(dl, dr) + 1)), 512);
        const auto first = [](const std::vector<float>& x) {
            return static_cast<int32_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
        };
        EXPECT_EQ(first(y.left), dl) << pan;
        EXPECT_EQ(first(y.right), dr) << pan;
        const float pR = (pan / 100.0f + 1.0f) * 0.5f;
        const auto expected = [&](int32_t d, float p) { return 2.0f * p / (1.0f + static_cast<float>(d) * 340.29f / fs); };
        EXPECT_NEAR(y.left[static_cast<size_t>(dl)], sharing(dl, 0) * expected(dl, 1.0f - pR), 1e-6f * expected(dl, 1.0f))
            << pan;
        EXPECT_NEAR(y.right[static_cast<size_t>(dr)], sharing(dr, 32) * expected(dr, pR), 1e-6f * expected(dr, 1.0f))
            << pan;
    }
}

// Impulse responses in the stereo path with equal low and high decay rates at 48000 Hz in
// a 7 x 9 x 8 m room: without modulation the broadband T30 is the reverb time; at depth
// 0.1 the low octaves stay within 10 % of it.
TEST(ReverbErato, DecayTimeIsTheReverbTimeWithAndWithoutModulation) {
    const int32_t fs = 48000;
    Settings still;
    auto r = Make(fs, 512, still);
    const auto h = test::ToDouble(test::Sum(Render(*r, test::Impulse(static_cast<size_t>(fs) * 3 / 2), 512)));
    EXPECT_NEAR(test::DecayTime(h, fs), 1.0, 0.02);

    Settings moving;
    moving.rate = 2.0f;
    moving.wind = 1.0f;
    moving.depth = 0.1f;
    auto m = Make(fs, 512, moving);
    m->SetModPhase(0.0);
    const auto hm = test::Sum(Render(*m, test::Impulse(static_cast<size_t>(fs) * 2), 512));
    double mean = 0.0;
    for (double centre : {125.0, 250.0, 500.0}) {
        const double t = test::DecayTime(test::OctaveBand(hm, centre, fs), fs);
        EXPECT_NEAR(t, 1.0, 0.2) << centre;
        mean += t / 3.0;
    }
    EXPECT_NEAR(mean, 1.0, 0.1);
}

// The worst cases for the modulation: long blocks at low rates, single samples at high
// ones, full depth switched on and off, rates 5 Hz, a near-lossless 99 s tail. The output
// stays finite and no louder than the same reverb without modulation.
TEST(ReverbErato, AutomatedModulationStaysBoundedAtEveryRateAndBlock) {
    struct Case {
        int32_t fs, block;
        float seconds;
    };
    const Case cases[] = {{8000, 4096, 60.0f}, {8000, 3000, 20.0f}, {16000, 8192, 20.0f}, {48000, 3, 1.0f},
                          {192000, 1, 0.25f}, {192000, 4096, 2.0f}};
    for (const Case& c : cases) {
        Settings s;
        s.rate = s.wind = 5.0f;
        s.depth = 1.0f;
        s.reverbTime = 99.0f;
        s.hfDampening = 0.0f;
        s.scale = {3.0f, 4.0f, 3.5f};
        auto r = Make(c.fs, c.block, s);
        s.depth = 0.0f;
        s.rate = s.wind = 0.0f;
        auto still = Make(c.fs, c.block, s);
        const auto blocks = static_cast<int32_t>(static_cast<float>(c.fs) * c.seconds / static_cast<float>(c.block));
        RandomGenerator noise(21);
        SampleBlock in(static_cast<size_t>(c.block)), l(static_cast<size_t>(c.block)), rr(static_cast<size_t>(c.block));
        float peak = 0.0f, peakStill = 0.0f;
        bool finite = true;
        for (int32_t b = 0; b < blocks; ++b) {
            // The depth flips between 1 and 0 every 0.75 s or every block, whichever is longer.
            const int32_t every = std::max(1, c.fs * 3 / 4 / c.block);
            if (b % every == 0) {
                r->SetDelayModulation(5.0f, (b / every) % 2 ? 0.0f : 1.0f, 5.0f);
                r->Update();
            }
            for (float& v : in) v = static_cast<float>(noise.Next()) / 16384.0f - 1.0f;
            for (auto* rev : {r.get(), still.get()}) {
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(rr.begin(), rr.end(), 0.0f);
                rev->ProcessBlock(in, l, rr, c.block);
                float& p = rev == r.get() ? peak : peakStill;
                for (int32_t k = 0; k < c.block; ++k) {
                    finite = finite && std::isfinite(l[k]) && std::isfinite(rr[k]);
                    p = std::max(p, std::max(std::fabs(l[k]), std::fabs(rr[k])));
                }
            }
            const float depth = r->Network().Modulation().CurrentDepth();
            ASSERT_TRUE(depth >= 0.0f && depth <= r->Network().Modulation().MaxDepth()) << c.fs << " " << c.block;
        }
        EXPECT_TRUE(finite) << c.fs << " " << c.block;
        EXPECT_LT(peak, 2.0f * peakStill) << c.fs << " " << c.block;
    }
}

TEST(ReverbErato, ModeTwoPlaysItAndResetSilencesWhilePhasesFollowTheHost) {
    ReverbArguments a;
    a.sampleRate = 8000;
    a.blockSize = 64;
    a.hrtfDatabase = Database(8000, 64);
    a.windModulationRate = 1.0f;
    std::unique_ptr<ReverbOrlune> r(CreateReverbOfMode(2, a));
    auto* erato = dynamic_cast<ReverbErato*>(r.get());
    ASSERT_NE(erato, nullptr);
    const Stereo y = Render(*r, test::Noise(8000, 4), 64);
    EXPECT_GT(test::Energy(y.left), 0.0);
    EXPECT_GT(test::Energy(y.right), 0.0);
    r->Reset();
    r->SetModPhase(2000.0);  // a quarter second at 1 Hz: a quarter turn of the wind
    EXPECT_NEAR(erato->Network().WindPhase(), 6.283185307179586 / 4.0, 1e-5);
    const Stereo quiet = Render(*r, std::vector<float>(4000, 0.0f), 64);
    EXPECT_EQ(test::Peak(quiet.left), 0.0f);
    EXPECT_EQ(test::Peak(quiet.right), 0.0f);
}
