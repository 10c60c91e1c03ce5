#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "fdn/FDNFrame.h"
#include "reverb/ReverbClio.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"
#include "spatial/HRTFIIR.h"
#include "spatial/Quaternion.h"

using namespace orlune;

using test::Database;
using test::Energy;
using test::Impulse;
using test::Render;
using test::Stereo;

namespace {

struct Settings {
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float pan = 0.0f;
    int32_t pattern = 3;
    float discrete = 0.5f;
    float blend = 1.0f;
    float reverbTime = 2.0f;
    float hf = 90.0f;
};

std::unique_ptr<ReverbClio> Make(int32_t fs, int32_t block, const Settings& s) {
    return std::make_unique<ReverbClio>(fs, block, Database(fs, block), s.seed, s.spatialization, s.spin, s.scale,
                                        std::vector<float>{0.0f, s.pan, 0.0f}, s.pattern, s.discrete, s.blend,
                                        -60.0f / s.reverbTime, -s.hf);
}

// First sample whose magnitude passes `floor`, or -1.
int32_t FirstArrival(const std::vector<float>& x, float floor = 1e-9f) {
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::fabs(x[k]) > floor) return static_cast<int32_t>(k);
    }
    return -1;
}

// Largest |a[k] - factor * b[k]| relative to the peak of a.
float RatioError(const std::vector<float>& a, const std::vector<float>& b, float factor) {
    std::vector<float> scaled(b);
    for (float& v : scaled) v *= factor;
    return test::MaxDifference(a, scaled) / test::Peak(a);
}

}  // namespace

TEST(ReverbClio, LatticePatterns) {
    std::vector<Point3> p;
    ASSERT_TRUE(ReverbClio::PatternLattice(3, p));
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0], Point3(-1.5f, -1.5f, -1.5f));
    EXPECT_EQ(p[1], Point3(-1.5f, -1.5f, -0.5f));
    EXPECT_EQ(p[63], Point3(1.5f, 1.5f, 1.5f));
    ASSERT_TRUE(ReverbClio::PatternLattice(0, p));
    EXPECT_EQ(p[0], Point3(-3.5f, -3.5f, 0.0f));
    EXPECT_EQ(p[1], Point3(-3.5f, -2.5f, 0.0f));
    ASSERT_TRUE(ReverbClio::PatternLattice(5, p));
    EXPECT_EQ(p[0], Point3(-0.5f, -0.5f, -7.5f));
    for (int32_t pattern = 0; pattern <= 5; ++pattern) {
        ASSERT_TRUE(ReverbClio::PatternLattice(pattern, p));
        EXPECT_EQ(p.size(), 64u);
        const bool flat = pattern <= 2;
        EXPECT_EQ(std::all_of(p.begin(), p.end(), [](const Point3& q) { return q.z == 0.0f; }), flat) << pattern;
        EXPECT_TRUE(std::none_of(p.begin(), p.end(), [](const Point3& q) { return q.x == 0.0f; })) << pattern;
    }
    EXPECT_FALSE(ReverbClio::PatternLattice(6, p));
    EXPECT_FALSE(ReverbClio::PatternLattice(-1, p));
}

TEST(ReverbClio, DelayWindowsAndGains) {
    // Halfway to the mean, half the travel time wide.
    EXPECT_EQ(ReverbClio::Window(1000, 2000.0, 0.5f, 1.0f, 48000).lo, 1500);
    EXPECT_EQ(ReverbClio::Window(1000, 2000.0, 0.5f, 1.0f, 48000).hi, 2000);
    // The least width: 200 samples at 44100 Hz, 217 at 48000, 435 at 96000.
    EXPECT_EQ(ReverbClio::Window(300, 300.0, 0.0f, 1.0f, 44100).hi, 500);
    EXPECT_EQ(ReverbClio::Window(300, 300.0, 0.0f, 1.0f, 48000).hi, 517);
    EXPECT_EQ(ReverbClio::Window(300, 300.0, 0.0f, 1.0f, 96000).hi, 735);
    // "Discrete Amt." 1 starts at the (truncated) mean, 0 at the source's own delay.
    EXPECT_EQ(ReverbClio::Window(1000, 2345.7, 1.0f, 0.0f, 48000).lo, 2345);
    EXPECT_EQ(ReverbClio::Window(1000, 2345.7, 0.0f, 0.0f, 48000).lo, 1000);
    EXPECT_NEAR(ReverbClio::MeanGain(2000.0, 48000), 4.21642f, 1e-5f);
}

// The default room at 48 kHz and seed 215: the design and the stereo path's first arrivals.
TEST(ReverbClio, DefaultRoomAndStereoFirstArrivals) {
    Settings s;
    auto r = Make(48000, 512, s);
    const int32_t d0 = r->Sources().Sources()[0].distanceDelay;
    const DelayWindow w = ReverbClio::Window(d0, r->MeanDistanceDelay(), 0.5f, 1.0f, 48000);
    EXPECT_EQ(w.lo, 2486);
    EXPECT_EQ(w.hi, 3959);
    for (int32_t k : {1, 2}) {
        EXPECT_GE(r->Delays(k)[0], w.lo);
        EXPECT_LE(r->Delays(k)[0], w.hi);
    }
    EXPECT_NE(r->Delays(1), r->Delays(2));  // two draws from the same windows
    EXPECT_EQ(r->Network(1).Delays(), r->Delays(1));
    EXPECT_EQ(r->Network(2).Delays(), r->Delays(2));
    EXPECT_NEAR(ReverbClio::MeanGain(r->MeanDelay(1), 48000), 3.39986f, 1e-5f);

    const Stereo y = Render(*r, Impulse(4096), 512);
    EXPECT_EQ(FirstArrival(y.left), 1523);
    EXPECT_EQ(FirstArrival(y.right), 1511);
    EXPECT_NEAR(y.left[1523], 0.053123f, 1e-6f);
    EXPECT_NEAR(y.right[1511], 0.053123f, 1e-6f);
}

TEST(ReverbClio, PanWeightsTheStereoSidesAndTurningStereoFollowsTheHead) {
    const auto x = Impulse(3 * 4096);
    Settings s;
    const Stereo centre = Render(*Make(16000, 256, s), x, 256);
    s.pan = 99.0f;
    const Stereo right = Render(*Make(16000, 256, s), x, 256);
    EXPECT_LT(RatioError(right.right, centre.right, 1.99f), 1e-5f);
    EXPECT_LT(RatioError(right.left, centre.left, 0.01f), 1e-5f);

    // Turning stereo: 50 % sends 0.85355 of the send to the right network, 0.14645 to the left.
    Settings t;
    t.spin = true;
    const Stereo level = Render(*Make(16000, 256, t), x, 256);
    t.pan = 50.0f;
    const Stereo turned = Render(*Make(16000, 256, t), x, 256);
    EXPECT_GT(Energy(level.left), 0.0);
    EXPECT_LT(RatioError(turned.left, level.left, 0.29289f), 1e-4f);
    EXPECT_LT(RatioError(turned.right, level.right, 1.70711f), 1e-4f);

    // A quarter turn of the head to the left (+90 degrees of yaw) puts all of it right.
    t.pan = 0.0f;
    auto r = Make(16000, 256, t);
    Database(16000, 256)->orientation = Quaternion::FromEuler(Point3(0.0f, 0.0f, 1.5707964f));
    const Stereo yawed = Render(*r, x, 256);
    Database(16000, 256);  // faces ahead again
    EXPECT_LT(Energy(yawed.left), 1e-10 * Energy(yawed.right));
}

// Spin: the renderer pairs' left and right sums of the send, averaged, feed the left and the
// right network; each network's lines reach their own side with their distance gains.
TEST(ReverbClio, SpinFeedsTheRendererSumsToTwoNetworks) {
    const int32_t fs = 8000, block = 64;
    Settings s;
    s.spatialization = s.spin = true;
    s.scale = {3.0f, 4.0f, 3.5f};
    s.pan = 20.0f;
    auto r = Make(fs, block, s);
    const auto x = test::Noise(24 * block, 21);
    const Stereo y = Render(*r, x, block);
    const auto sent = test::ThroughSendStage(x, fs);

    std::vector<std::unique_ptr<HRTFIIR>> left, right;
    // Renderers built facing the lattice points and then turned by the pan, as the reverb's.
    for (const VirtualSource& v : r->Sources().Sources()) {
        Point3 facing = v.latticePosition;
        facing.Normalize();
        left.push_back(std::make_unique<HRTFIIR>(Database(fs, block), facing, block, 0, 1.0f));
        right.push_back(std::make_unique<HRTFIIR>(Database(fs, block), facing, block, 1, 1.0f));
        const Point3 d = PanDirection(v.latticePosition, s.scale, {0.0f, s.pan, 0.0f});
        left.back()->SetPosition(d);
        right.back()->SetPosition(d);
    }
    FDNDecayHouseholderKron net1(r->Delays(1), r->Sources().DampingA(), r->Sources().DampingB(), block);
    SampleBlock a2(64), b2(64);
    for (size_t i = 0; i < 64; ++i) fdn::CoefficientsFromDecay(-30.0f, -90.0f, r->Delays(2)[i], fs, a2[i], b2[i]);
    FDNDecayHouseholderKron net2(r->Delays(2), a2, b2, block);
    Stereo expected;
    SampleBlock in(block), sl(block), sr(block), o(block), line(block);
    for (size_t pos = 0; pos < sent.size(); pos += block) {
        std::copy_n(sent.begin() + static_cast<long>(pos), block, in.begin());
        std::fill(sl.begin(), sl.end(), 0.0f);
        std::fill(sr.begin(), sr.end(), 0.0f);
        for (size_t i = 0; i < 64; ++i) {
            left[i]->Process(in, o, block);
            for (int32_t t = 0; t < block; ++t) sl[t] += o[t];
            right[i]->Process(in, o, block);
            for (int32_t t = 0; t < block; ++t) sr[t] += o[t];
        }
        for (int32_t t = 0; t < block; ++t) {
            sl[t] /= 64.0f;
            sr[t] /= 64.0f;
        }
        net1.Process(sl, o, block);
        net2.Process(sr, o, block);
        std::vector<float> l(block, 0.0f), rr(block, 0.0f);
        for (int32_t i = 0; i < 64; ++i) {
            const double g1 = 64.0 / (1.0 + r->Delays(1)[static_cast<size_t>(i)] / double(fs) * 340.29);
            const double g2 = 64.0 / (1.0 + r->Delays(2)[static_cast<size_t>(i)] / double(fs) * 340.29);
            net1.Line(i).ReadLatest(line, block);
            for (int32_t t = 0; t < block; ++t) l[static_cast<size_t>(t)] += static_cast<float>(g1) * line[t];
            net2.Line(i).ReadLatest(line, block);
            for (int32_t t = 0; t < block; ++t) rr[static_cast<size_t>(t)] += static_cast<float>(g2) * line[t];
        }
        expected.left.insert(expected.left.end(), l.begin(), l.end());
        expected.right.insert(expected.right.end(), rr.begin(), rr.end());
    }
    expected = test::ThroughOutputStage(expected, fs);
    EXPECT_GT(Energy(expected.left), 0.0);
    EXPECT_GT(Energy(expected.right), 0.0);
    EXPECT_LE(test::MaxDifference(y.left, expected.left), 1e-5f * test::Peak(expected.left));
    EXPECT_LE(test::MaxDifference(y.right, expected.right), 1e-5f * test::Peak(expected.right));
}

// The late decay follows "Reverb Time": broadband when the high frequencies decay at the
// same rate, and in the 500 Hz and 1 kHz octaves with "High Frequency Dampening" 90.
TEST(ReverbClio, DecayFollowsTheReverbTime) {
    const int32_t fs = 48000;
    struct Case {
        float reverbTime, hf;
        double band;  // 0: broadband
    };
    for (const Case c : {Case{1.0f, 60.0f, 0.0}, Case{2.5f, 24.0f, 0.0}, Case{1.0f, 90.0f, 500.0}, Case{1.0f, 90.0f, 1000.0}}) {
        Settings s;
        s.reverbTime = c.reverbTime;
        s.hf = c.hf;
        auto r = Make(fs, 512, s);
        const Stereo y = Render(*r, Impulse(static_cast<size_t>((c.reverbTime + 0.3) * fs)), 512);
        // Both sides' energy together, as a measurement averages its microphones.
        std::vector<double> h = c.band > 0.0 ? test::OctaveBand(y.left, c.band, fs) : test::ToDouble(y.left);
        const std::vector<double> right = c.band > 0.0 ? test::OctaveBand(y.right, c.band, fs) : test::ToDouble(y.right);
        for (size_t k = 0; k < h.size(); ++k) h[k] = std::sqrt(h[k] * h[k] + right[k] * right[k]);
        EXPECT_NEAR(test::DecayTime(h, fs), c.reverbTime, 0.05 * c.reverbTime) << c.reverbTime << " " << c.band;
    }
}

TEST(ReverbClio, UpdateRedrawsOnlyWhatChanged) {
    Settings s;
    auto r = Make(16000, 128, s);
    const Int32Array d1 = r->Delays(1), d2 = r->Delays(2);
    const SampleBlock a = r->Sources().DampingA();
    r->SetPanDepth({0.0f, 60.0f, 0.0f});
    r->SetDecayRate(-10.0f);
    EXPECT_EQ(r->Sources().DampingA(), a);  // a setter alone changes nothing
    r->Update();
    EXPECT_EQ(r->Delays(1), d1);
    EXPECT_EQ(r->Delays(2), d2);
    EXPECT_NE(r->Sources().DampingA(), a);
    for (auto change : {+[](ReverbClio& c) { c.SetDiscreteAmount(1.0f); }, +[](ReverbClio& c) { c.SetBlendRate(0.2f); },
                        +[](ReverbClio& c) { c.SetRandomSeed(7); }, +[](ReverbClio& c) { c.SetLatticePattern(4); },
                        +[](ReverbClio& c) { c.SetScale({5.0f, 9.0f, 8.0f}); }}) {
        auto t = Make(16000, 128, s);
        change(*t);
        t->Update();
        EXPECT_NE(t->Delays(1), d1);
        EXPECT_EQ(t->Network(1).Delays(), t->Delays(1));
        EXPECT_EQ(t->Network(2).Delays(), t->Delays(2));
    }
    // The same settings give the same room again.
    r->SetDiscreteAmount(1.0f);
    r->Update();
    r->SetDiscreteAmount(0.5f);
    r->Update();
    EXPECT_EQ(r->Delays(1), d1);
    EXPECT_EQ(r->Delays(2), d2);
}

// A pattern outside 0 .. 5 at construction builds the default room; later it leaves the
// records as they were.
TEST(ReverbClio, PatternOutOfRange) {
    Settings s;
    s.pattern = 7;
    auto odd = Make(16000, 128, s);
    s.pattern = 3;
    auto standard = Make(16000, 128, s);
    EXPECT_EQ(odd->Delays(1), standard->Delays(1));
    EXPECT_EQ(odd->Delays(2), standard->Delays(2));
    const Stereo y = Render(*odd, Impulse(2048), 128);
    EXPECT_TRUE(test::AllFinite(y.left));
    EXPECT_GT(Energy(y.left), 0.0);

    standard->SetLatticePattern(0);
    standard->Update();
    const Point3 flat = standard->Sources().Sources()[0].latticePosition;
    EXPECT_EQ(flat, Point3(-3.5f, -3.5f, 0.0f));
    standard->SetLatticePattern(-2);
    standard->Update();
    EXPECT_EQ(standard->Sources().Sources()[0].latticePosition, flat);
}

// The widest pattern reaches past the first prime list, which grows before the draw.
TEST(ReverbClio, WidePatternGrowsThePrimeList) {
    Settings s;
    s.pattern = 2;
    auto r = Make(48000, 512, s);
    EXPECT_EQ(r->Sources().Sources()[0].distanceDelay, 15317);
    EXPECT_EQ(r->Primes().BitCount(), 36821);  // limit 2 x 18410
    const DelayWindow w = ReverbClio::Window(15317, r->MeanDistanceDelay(), 0.5f, 1.0f, 48000);
    EXPECT_GE(r->Delays(1)[0], w.lo);
    EXPECT_LE(r->Delays(1)[0], w.hi);
}

TEST(ReverbClio, ResetSilencesEveryPathAndModPhaseChangesNothing) {
    for (int path = 0; path < 4; ++path) {
        Settings s;
        s.spatialization = path % 2 == 1;
        s.spin = path >= 2;
        auto a = Make(8000, 64, s), b = Make(8000, 64, s);
        Render(*a, test::Noise(3000, 4), 64);
        a->Reset();
        const Stereo quiet = Render(*a, std::vector<float>(2000, 0.0f), 64, 0.5f);
        EXPECT_TRUE(std::all_of(quiet.left.begin(), quiet.left.end(), [](float v) { return v == 0.5f; })) << path;
        EXPECT_TRUE(std::all_of(quiet.right.begin(), quiet.right.end(), [](float v) { return v == 0.5f; })) << path;
        // After Reset it answers like a fresh reverb; SetModPhase has no effect.
        a->Reset();
        a->SetModPhase(123456.0);
        const auto x = test::Noise(1500, 8);
        const Stereo ya = Render(*a, x, 64), yb = Render(*b, x, 64);
        EXPECT_EQ(ya.left, yb.left) << path;
        EXPECT_EQ(ya.right, yb.right) << path;
    }
}

// Every path stays finite and bounded at the ends of the ranges ("Scale" 5 and 23 m,
// "Reverb Time" 0.1 and 99 s, "High Frequency Dampening" 0 and 400, "Pan/Depth Y" -99 and
// 99 %, "Discrete Amt." and "Blend Rate" 0 and 1, the flat and the box patterns), at the
// lowest and the highest rate, in blocks of one sample and of 4096, long enough for the
// longest line of either network to go round twice.
TEST(ReverbClio, ExtremesStayFiniteAndBounded) {
    struct Case {
        int32_t fs, block, blocks;
        int32_t pattern;
        float scale, reverbTime, hf, pan, discrete, blend;
    };
    const Case cases[] = {
        {8000, 1, 4000, 3, 5.0f, 0.1f, 0.0f, -99.0f, 0.0f, 0.0f},
        {8000, 1, 4000, 3, 23.0f, 99.0f, 400.0f, 99.0f, 1.0f, 1.0f},
        {8000, 4096, 6, 2, 23.0f, 99.0f, 0.0f, 99.0f, 0.0f, 1.0f},
        {8000, 4096, 3, 5, 5.0f, 0.1f, 400.0f, -99.0f, 1.0f, 0.0f},
        {192000, 4096, 19, 3, 23.0f, 99.0f, 0.0f, -99.0f, 1.0f, 1.0f},
        {192000, 4096, 8, 0, 5.0f, 0.1f, 400.0f, 99.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Settings s;
        s.pattern = c.pattern;
        s.scale = {c.scale, c.scale, c.scale};
        s.reverbTime = c.reverbTime;
        s.hf = c.hf;
        s.pan = c.pan;
        s.discrete = c.discrete;
        s.blend = c.blend;
        auto r = Make(c.fs, c.block, s);
        const auto x = test::Noise(static_cast<size_t>(c.block * c.blocks), 13);
        for (int path = 0; path < 4; ++path) {
            r->SetSpatialization(path % 2 == 1);
            r->SetSpinModulation(path >= 2);
            r->Update();
            r->Reset();
            const Stereo y = Render(*r, x, c.block);
            EXPECT_TRUE(test::AllFinite(y.left) && test::AllFinite(y.right)) << c.fs << " " << c.block << " " << path;
            EXPECT_LT(std::max(test::Peak(y.left), test::Peak(y.right)), 100.0f) << c.fs << " " << c.block << " " << path;
            EXPECT_GT(Energy(y.left) + Energy(y.right), 0.0) << c.fs << " " << c.block << " " << path;
        }
        for (int32_t n : {1, 2}) {
            const Int32Array& d = r->Delays(n);
            const int32_t longest = *std::max_element(d.begin(), d.end());
            EXPECT_LT(2 * longest, c.block * c.blocks) << c.fs << " " << c.block << " " << n;
        }
    }
}

TEST(ReverbClio, TheFactoryBuildsItForModeOne) {
    ReverbArguments a;
    a.sampleRate = 8000;
    a.blockSize = 64;
    a.hrtfDatabase = Database(8000, 64);
    std::unique_ptr<ReverbOrlune> r(CreateReverbOfMode(1, a));
    EXPECT_NE(dynamic_cast<ReverbClio*>(r.get()), nullptr);
    const Stereo y = Render(*r, Impulse(1024), 64);
    EXPECT_GT(Energy(y.left) + Energy(y.right), 0.0);
}
