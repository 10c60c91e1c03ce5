#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "common/DecayMeasure.h"
#include "reverb/ReverbMelpomene.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Energy;
using test::Impulse;
using test::Noise;
using test::Render;
using test::Stereo;

namespace {

struct Settings {
    int32_t fs = 48000;
    int32_t block = 256;
    uint32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float rate = 1.0f, depth = 0.1f, swell = 0.0f;
    float reverbTime = 2.0f, hf = 90.0f;
};

std::unique_ptr<ReverbMelpomene> Make(const Settings& s) {
    return std::make_unique<ReverbMelpomene>(s.fs, s.block, test::Database(s.fs, s.block), s.seed, s.spatialization,
                                             s.spin, s.scale, std::vector<float>{0.0f, 0.0f, 0.0f}, s.rate, s.depth,
                                             s.swell, -60.0f / s.reverbTime, -s.hf);
}

size_t FirstNonZero(const std::vector<float>& x) {
    return static_cast<size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

bool IsPrime(int32_t n) {
    for (int32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return n > 1;
}

// Energy of one second of both outputs, from second `second` on.
double SecondEnergy(const Stereo& y, int32_t fs, int32_t second) {
    const size_t from = static_cast<size_t>(second) * static_cast<size_t>(fs), to = from + static_cast<size_t>(fs);
    return Energy(y.left, from, to) + Energy(y.right, from, to);
}

}  // namespace

TEST(ReverbMelpomene, FirstArrivalOnEachSideAndTheSwellThatScalesIt) {
    // Stereo path, pan 0: the shortest line on each side, 491 samples, brings 1/64 of the
    // send times K = 64 over its distance. With "Swell Sends" 1 the send passes the
    // diffuser only, whose first sample is the product of its 16 gains, e^-3, times the
    // first sample of the Nyquist block in front of it, (1 + 0.995) / 2 at 48000 Hz.
    for (float swell : {0.0f, 1.0f}) {
        Settings s;
        s.swell = swell;
        auto r = Make(s);
        const Stereo y = Render(*r, Impulse(600), 256);
        const double diffused = swell ? std::exp(-3.0) * 0.9975 : 1.0;
        const auto expected = static_cast<float>(1.0 / (1.0 + 491.0 * 340.29 / 48000.0) * diffused);
        for (const auto* side : {&y.left, &y.right}) {
            ASSERT_EQ(FirstNonZero(*side), 491u) << swell;
            EXPECT_NEAR((*side)[491], expected, 2e-5f * expected) << swell;
        }
    }
    EXPECT_NEAR(1.0 / (1.0 + 491.0 * 340.29 / 48000.0), 0.22317, 1e-5);
}

TEST(ReverbMelpomene, DiffuserLengthsComeFromTheRoomAndStayThroughOtherChanges) {
    // Default room at 48000 Hz: four times the mean travel time is 8105 samples, so the 16
    // lengths are primes in [4053, 8105].
    auto r = Make(Settings{});
    const Int32Array lengths = r->AllpassDelays(), lines = r->Sources().Delays();
    ASSERT_EQ(lengths.size(), 16u);
    for (int32_t d : lengths) {
        EXPECT_TRUE(IsPrime(d)) << d;
        EXPECT_GE(d, 4053);
        EXPECT_LE(d, 8105);
    }
    EXPECT_EQ(r->AllpassDelaySum(), 104672);
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(r->Allpass(k).delay, lengths[static_cast<size_t>(k)]);
    // Pan, decay, vibrato and swell leave the room as it is; a new seed draws another one,
    // and the old seed brings it back.
    r->SetPanDepth({0.0f, 60.0f, 0.0f});
    r->Update();
    r->SetDecayRate(-10.0f);
    r->Update();
    r->SetHighFrequencyDecayRate(-3.0f);
    r->Update();
    r->SetVibratoModulation(7.0f, 0.9f);
    r->Update();
    r->SetSwellSends(0.7f);
    r->Update();
    EXPECT_EQ(r->AllpassDelays(), lengths);
    EXPECT_EQ(r->Sources().Delays(), lines);
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->AllpassDelays(), lengths);
    r->SetRandomSeed(215);
    r->Update();
    EXPECT_EQ(r->AllpassDelays(), lengths);
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(r->Allpass(k).delay, lengths[static_cast<size_t>(k)]);
}

TEST(ReverbMelpomene, AllpassGainsFollowSwellSendsAlone) {
    // The gains are 0.829 x "Swell Sends" from the start; decay, damping, room and seed
    // changes leave them there.
    Settings s;
    s.swell = 0.3f;
    auto r = Make(s);
    const auto gainsAre = [&](float swell) {
        for (int32_t k = 0; k < 16; ++k) ASSERT_EQ(r->Allpass(k).gain, ReverbMelpomene::SwellGain(swell)) << k;
    };
    gainsAre(0.3f);
    EXPECT_NEAR(ReverbMelpomene::SwellGain(1.0f), 0.8290291f, 1e-7f);
    r->SetDecayRate(-60.0f / 3.2f);
    r->Update();
    r->SetHighFrequencyDecayRate(-280.0f);
    r->SetScale({16.0f, 20.0f, 12.0f});
    r->Update();
    r->SetRandomSeed(3);
    r->Update();
    gainsAre(0.3f);
    r->SetSwellSends(1.0f);
    r->SetDecayRate(-60.0f);  // both pending in one Update
    r->Update();
    gainsAre(1.0f);
}

TEST(ReverbMelpomene, TheSameSettingsSoundTheSameWhateverTheOrderTheyWereReachedIn) {
    // Target: swell 0.3, 3.2 s, 280 dB/s. Built there, or reached from another decay with the
    // same swell (no swell call), or from another swell and decay in either order.
    Settings target;
    target.fs = 8000;
    target.swell = 0.3f;
    target.reverbTime = 3.2f;
    target.hf = 280.0f;
    const auto render = [](ReverbMelpomene& r) { return Render(r, Impulse(6000), 256); };
    auto built = Make(target);
    const Stereo expected = render(*built);
    ASSERT_GT(Energy(expected.left), 1e-6);

    const auto reach = [&](float swell, float reverbTime, bool swellFirst) {
        Settings from = target;
        from.swell = swell;
        from.reverbTime = reverbTime;
        from.hf = 130.0f;
        auto r = Make(from);
        const auto setSwell = [&] {
            if (swell != target.swell) {
                r->SetSwellSends(target.swell);
                r->Update();
            }
        };
        if (swellFirst) setSwell();
        r->SetHighFrequencyDecayRate(-target.hf);
        r->Update();
        r->SetDecayRate(-60.0f / target.reverbTime);
        r->Update();
        if (!swellFirst) setSwell();
        return render(*r);
    };
    for (const auto& [swell, reverbTime, swellFirst] :
         std::vector<std::tuple<float, float, bool>>{{0.3f, 2.8f, false}, {0.4f, 0.7f, false}, {0.4f, 0.7f, true}}) {
        const Stereo y = reach(swell, reverbTime, swellFirst);
        EXPECT_EQ(y.left, expected.left) << swell << " " << swellFirst;
        EXPECT_EQ(y.right, expected.right) << swell << " " << swellFirst;
    }
}

TEST(ReverbMelpomene, MidBandsDecayInTheReverbTime) {
    // Without swell, at the default vibrato, with equal decay at low and high frequencies:
    // the 500 Hz and 1 kHz octaves fall 60 dB in "Reverb Time" (the sweep adds 2 %).
    Settings s;
    s.reverbTime = 1.0f;
    s.hf = 60.0f;
    auto r = Make(s);
    const Stereo y = Render(*r, Impulse(static_cast<size_t>(1.4 * s.fs)), s.block);
    std::vector<float> sum(y.left.size());
    for (size_t k = 0; k < sum.size(); ++k) sum[k] = y.left[k] + y.right[k];
    for (double band : {500.0, 1000.0}) {
        EXPECT_NEAR(test::DecayTime(test::OctaveBand(sum, band, s.fs), s.fs), 1.0, 0.05) << band;
    }
}

TEST(ReverbMelpomene, ResetWithAHostPositionAnswersAsAFreshReverb) {
    // Reset clears the network, the diffuser and the renderers; the phase follows the host.
    Settings s;
    s.fs = 8000;
    s.spatialization = true;
    s.swell = 0.5f;
    s.rate = 3.0f;
    s.depth = 0.5f;
    auto used = Make(s), fresh = Make(s);
    Render(*used, Noise(5000, 2), 256);
    used->Reset();
    used->SetModPhase(98765.0);
    fresh->SetModPhase(98765.0);
    const Stereo a = Render(*used, Impulse(3000), 256), b = Render(*fresh, Impulse(3000), 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(ReverbMelpomene, TailDecaysWithoutHighFrequencyDampening) {
    // Two ways a vibrato at 99 s would grow the tail: swept taps read through allpass
    // interpolators feed high frequencies into the loop, which "High Frequency Dampening" 0
    // would never take out again (at 8000 Hz in a 5 m room, from 10 s to 60 s by 38 dB at
    // 10 Hz and full depth, by 50 dB at 10 Hz and depth 0.3, by 22 dB at 3 Hz and full
    // depth); and the sweep pumps a slow wave at half its rate in a large room (by 40 dB in
    // 23 m at 8000 Hz). A slower or shallower vibrato needs no low-frequency floor, so there
    // the high-frequency one alone holds the tail; its growth shows within 20 s. A 99 s
    // tail falls 6 dB in 10 s: after a 5 s noise burst it is lower late than early.
    struct Case {
        int32_t fs, lastSecond;
        float room, rate, depth;
    };
    const Case cases[] = {{8000, 59, 5.0f, 10.0f, 1.0f}, {48000, 19, 5.0f, 10.0f, 1.0f}, {8000, 59, 23.0f, 10.0f, 1.0f},
                          {8000, 19, 5.0f, 10.0f, 0.3f}, {8000, 19, 5.0f, 3.0f, 1.0f}};
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.block = 512;
        s.scale = {c.room, c.room, c.room};
        s.rate = c.rate;
        s.depth = c.depth;
        s.reverbTime = 99.0f;
        s.hf = 0.0f;
        auto r = Make(s);
        std::vector<float> x = Noise(static_cast<size_t>(5 * c.fs), 3);
        x.resize(static_cast<size_t>((c.lastSecond + 1) * c.fs), 0.0f);
        const Stereo y = Render(*r, x, 512);
        EXPECT_LT(SecondEnergy(y, c.fs, c.lastSecond), SecondEnergy(y, c.fs, 9))
            << c.fs << " Hz, " << c.room << " m, " << c.rate << " Hz x " << c.depth;
    }
}

TEST(ReverbMelpomene, ASteepVibratoShortensOnlyADecaySlowerThanItsFloor) {
    // Full depth at 10 Hz needs at least 4.24 dB/s at low frequencies: 99 s is designed as
    // 14.2 s, while 5 s keeps its own design, the same as at the default vibrato. Back at
    // the default vibrato, 99 s returns exactly.
    Settings steep, gentle;
    steep.fs = gentle.fs = 8000;
    steep.rate = 10.0f;
    steep.depth = 1.0f;
    steep.reverbTime = gentle.reverbTime = 99.0f;
    steep.hf = gentle.hf = 0.0f;
    auto r = Make(steep), g = Make(gentle);
    const float floor = r->Sources().SweepFloor();
    EXPECT_NEAR(-60.0f / floor, 14.16f, 0.01f);
    g->SetDecayRate(floor);
    g->Update();
    EXPECT_EQ(r->Sources().DampingA(), g->Sources().DampingA());
    EXPECT_EQ(r->Sources().DampingB(), g->Sources().DampingB());
    for (auto* x : {r.get(), g.get()}) {
        x->SetDecayRate(-12.0f);
        x->Update();
    }
    EXPECT_EQ(r->Sources().DampingA(), g->Sources().DampingA());
    const SampleBlock fiveSeconds = r->Sources().DampingA();
    for (auto* x : {r.get(), g.get()}) {
        x->SetDecayRate(-60.0f / 99.0f);
        x->Update();
    }
    EXPECT_NE(r->Sources().DampingA(), g->Sources().DampingA());
    r->SetVibratoModulation(gentle.rate, gentle.depth);
    r->Update();
    EXPECT_EQ(r->Sources().SweepFloor(), 0.0f);
    EXPECT_EQ(r->Sources().DampingA(), g->Sources().DampingA());
    EXPECT_EQ(r->Sources().DampingB(), g->Sources().DampingB());
    EXPECT_NE(r->Sources().DampingA(), fiveSeconds);
}

TEST(ReverbMelpomene, AVibratoRateAloneMovesTheLowBandsFloor) {
    // At full depth 0.3 Hz moves the taps too slowly to feed the low band, 3 Hz feeds it:
    // turning only the rate (the taps' mean offset stays) designs the lines as a reverb
    // built at 3 Hz, and back.
    Settings slow, fast;
    slow.fs = fast.fs = 8000;
    slow.depth = fast.depth = 1.0f;
    slow.rate = 0.3f;
    fast.rate = 3.0f;
    slow.reverbTime = fast.reverbTime = 99.0f;
    slow.hf = fast.hf = 0.0f;
    auto r = Make(slow), f = Make(fast), g = Make(slow);
    ASSERT_NE(r->Sources().DampingB(), f->Sources().DampingB());
    r->SetVibratoModulation(fast.rate, fast.depth);
    r->Update();
    EXPECT_EQ(r->Sources().DampingA(), f->Sources().DampingA());
    EXPECT_EQ(r->Sources().DampingB(), f->Sources().DampingB());
    r->SetVibratoModulation(slow.rate, slow.depth);
    r->Update();
    EXPECT_EQ(r->Sources().DampingB(), g->Sources().DampingB());
}

TEST(ReverbMelpomene, ExtremeSettingsStayFiniteAndBounded) {
    // Full vibrato at 10 Hz, 99 s, no damping asked for, all through the diffuser, on
    // continuous noise; host rates and block sizes at both ends. A minute at the low rate.
    struct Case {
        int32_t fs, block;
        double seconds;
        bool spatialization;
    };
    for (const Case& c : {Case{8000, 4096, 60.0, false}, Case{8000, 1, 5.0, false}, Case{44100, 3, 0.5, true},
                          Case{192000, 8192, 1.0, false}}) {
        Settings s;
        s.fs = c.fs;
        s.block = c.block;
        s.spatialization = c.spatialization;
        s.rate = 10.0f;
        s.depth = 1.0f;
        s.swell = 1.0f;
        s.reverbTime = 99.0f;
        s.hf = 0.0f;
        auto r = Make(s);
        const Stereo y = Render(*r, Noise(static_cast<size_t>(c.seconds * c.fs), 5), c.block);
        ASSERT_TRUE(test::AllFinite(y.left) && test::AllFinite(y.right)) << c.fs << " " << c.block;
        EXPECT_LT(std::max(test::Peak(y.left), test::Peak(y.right)), 1000.0f) << c.fs << " " << c.block;
    }
}
