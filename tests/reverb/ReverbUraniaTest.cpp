#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "reverb/ReverbTestKit.h"
#include "reverb/ReverbUrania.h"

using namespace orlune;

using test::Database;
using test::Impulse;
using test::Noise;
using test::Render;
using test::Stereo;

namespace {

constexpr double kTwoPi = 6.283185307179586;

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
    float spread = 0.0f;
    float density = 0.75f;
    float reverbTime = 2.0f;
    float hfDampening = 90.0f;
};

std::unique_ptr<ReverbUrania> Make(const Settings& s) {
    return std::make_unique<ReverbUrania>(s.fs, s.block, Database(s.fs, s.block), s.seed, s.spatialization, s.spin,
                                          s.scale, std::vector<float>{0.0f, s.pan, 0.0f}, s.modRate, s.spread,
                                          s.density, -60.0f / s.reverbTime, -s.hfDampening);
}

// Line i's gain on its side: numerator / (1 + its delay in metres).
double LineGain(double numerator, int32_t delay, int32_t fs) {
    return numerator / (1.0 + static_cast<double>(delay) / fs * 340.29);
}

}  // namespace

TEST(ReverbUrania, PreDelaysSpanTheSquaredSpreadInTenThousandSteps) {
    struct Case {
        int32_t fs;
        float spread;
    };
    for (const Case& c : {Case{44100, 1.0f}, Case{48000, 0.5f}, Case{48000, 0.0f}}) {
        Settings s;
        s.fs = c.fs;
        s.spread = c.spread;
        auto r = Make(s);
        const double range = static_cast<double>(c.fs) * c.spread * c.spread;
        const Int32Array& pre = r->PreDelays();
        EXPECT_EQ(r->Network().PreDelays(), pre);
        EXPECT_FLOAT_EQ(r->DryShare(), 1.0f - std::pow(c.spread, 4.0f));
        if (c.spread == 0.0f) {
            EXPECT_TRUE(std::all_of(pre.begin(), pre.end(), [](int32_t p) { return p == 0; }));
            continue;
        }
        for (const int32_t p : pre) {
            EXPECT_GE(p, 0);
            EXPECT_LT(p, range);
            // On the grid: some k in 0 .. 9999 has p <= range k / 10000 < p + 1.
            const double k = std::ceil(p * 10000.0 / range - 1e-9);
            EXPECT_LT(range * k / 10000.0, p + 1.0) << p;
        }
        EXPECT_LT(*std::min_element(pre.begin(), pre.end()), 0.2 * range);
        EXPECT_GT(*std::max_element(pre.begin(), pre.end()), 0.8 * range);
        if (c.fs == 44100) {
            EXPECT_LE(*std::max_element(pre.begin(), pre.end()), 44095);
        }
    }
    // "Spread" alone moves only the pre-delays; "Random Seed" draws them again.
    auto r = Make(Settings{});
    const Int32Array delays = r->Sources().Delays();
    const SampleBlock a = r->Sources().DampingA();
    r->SetSpread(0.7f);
    r->Update();
    const Int32Array spread = r->PreDelays();
    EXPECT_GT(*std::max_element(spread.begin(), spread.end()), 0);
    EXPECT_EQ(r->Sources().Delays(), delays);
    EXPECT_EQ(r->Sources().DampingA(), a);
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->PreDelays(), spread);
    EXPECT_NE(r->Sources().Delays(), delays);
}

TEST(ReverbUrania, LinesOnTheCubeDrawPrimesFromTheirWindow) {
    auto r = Make(Settings{});
    const auto& sources = r->Sources().Sources();
    ASSERT_EQ(sources.size(), 64u);
    EXPECT_EQ(sources[0].latticePosition.x, -1.5f);
    EXPECT_EQ(sources[21].latticePosition.z, -0.5f);  // 16 + 4 + 1: x -0.5, y -0.5, z -0.5
    EXPECT_EQ(sources[63].latticePosition.y, 1.5f);
    for (size_t i = 0; i < sources.size(); ++i) {
        const int32_t d = sources[i].distanceDelay, delay = r->Sources().Delays()[i];
        EXPECT_GE(delay, d);
        EXPECT_LE(delay, d + d / 2);
        for (int32_t k = 2; k * k <= delay; ++k) ASSERT_NE(delay % k, 0) << delay;
    }
    EXPECT_EQ(r->Network().Delays(), r->Sources().Delays());
}

TEST(ReverbUrania, ChainsAndNetworkTakeTheModeValues) {
    // Chain lengths at 48 kHz (and twice that at 96 kHz) for a few seeds.
    for (const int32_t fs : {48000, 96000}) {
        const int32_t f = fs / 48000;
        for (const int32_t seed : {0, 215, 999}) {
            Settings s;
            s.fs = fs;
            s.seed = seed;
            auto r = Make(s);
            for (int32_t c = 0; c < 3; ++c) {
                EXPECT_GE(r->ChainStage(c, 0).delay, 880 * f);
                EXPECT_LE(r->ChainStage(c, 0).delay, 1319 * f);
                EXPECT_GE(r->ChainStage(c, 1).delay, 440 * f);
                EXPECT_LE(r->ChainStage(c, 1).delay, 659 * f);
                for (int32_t k = 0; k < 2; ++k) {
                    EXPECT_FLOAT_EQ(r->ChainStage(c, k).phaseOffset, static_cast<float>(2 * c + k) / 6.0f);
                }
            }
        }
    }
    // "Density": chain gains, mixing angle and direct factor.
    struct Case {
        float density, outer, inner, factor;
        float v0;  // first entry of the reflection vector
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f, 0.3535534f},  // angle pi/8
        {0.75f, 0.1325825f, 0.5303301f, 0.4696699f, 0.4903926f},
        {1.0f, 0.1767767f, 0.7071068f, 0.2928932f, 0.5f},  // angle pi/4
    };
    for (const Case& c : cases) {
        Settings s;
        s.density = 0.3f;
        auto r = Make(s);
        r->SetDensity(c.density);
        r->Update();
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(r->ChainStage(k, 0).gain, c.outer) << c.density;
            EXPECT_FLOAT_EQ(r->ChainStage(k, 1).gain, c.inner) << c.density;
        }
        EXPECT_FLOAT_EQ(r->DirectFactor(), c.factor);
        EXPECT_NEAR(r->Network().Reflection()[0], c.v0, 1e-6f) << c.density;
    }
    // "Nonlinear Mod Rate" / 20 drives every oscillator; the tap depth stays at half.
    auto r = Make(Settings{});
    r->SetNonlinearModRate(10.0f);
    r->Update();
    EXPECT_FLOAT_EQ(r->ChainStage(2, 1).phaseInc, 0.5f / 48000.0f);
    EXPECT_EQ(r->ChainStage(0, 0).depth, 0.5f);
    EXPECT_FLOAT_EQ(r->Network().Modulation().ModIncrement(), static_cast<float>(kTwoPi * 0.5 / 48000.0));
    EXPECT_EQ(r->Network().Modulation().TargetDepth(), r->Network().Modulation().MaxDepth() * 0.5f);
    r->SetModPhase(96000.0);  // two seconds: one cycle of every oscillator
    const double phase = r->Network().Modulation().ModPhase();
    EXPECT_LT(std::min(phase, kTwoPi - phase), 1e-3);
    EXPECT_NEAR(r->ChainStage(1, 1).phase, r->ChainStage(1, 1).phaseOffset, 1e-5);
}

TEST(ReverbUrania, RateZeroHoldsTheNetworkPhaseAtZeroWithLongBlocks) {
    // At 8000 Hz in blocks longer than a quarter second the phase must return to 0 in one
    // block and stay there, not sweep a full cycle per block.
    for (const int32_t block : {2048, 8192}) {
        Settings s;
        s.fs = 8000;
        s.block = block;
        auto r = Make(s);
        r->SetModPhase(10000.0);
        ASSERT_GT(r->Network().Modulation().ModPhase(), 1.0f);
        r->SetNonlinearModRate(0.0f);
        r->Update();
        for (int k = 0; k < 4; ++k) {
            Render(*r, Noise(static_cast<size_t>(block), 2), block);
            EXPECT_EQ(r->Network().Modulation().ModPhase(), 0.0f) << block << " " << k;
        }
        EXPECT_EQ(r->ChainStage(0, 0).phaseInc, 0.0f);
    }
}

TEST(ReverbUrania, DensityScalesTheDirectSoundInEveryPathAtOnce) {
    struct Case {
        float density, factor;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.75f, 0.4696699f}, Case{1.0f, 0.2928932f}}) {
        for (const bool spatial : {false, true}) {
            for (const bool spin : {false, true}) {
                Settings s;
                s.density = c.density;
                s.spatialization = spatial;
                s.spin = spin;
                auto r = Make(s);
                const Stereo y = Render(*r, std::vector<float>(700, 0.0f), 512, 0.8f);
                for (size_t k = 0; k < y.left.size(); ++k) {
                    ASSERT_FLOAT_EQ(y.left[k], 0.8f * c.factor) << c.density << spatial << spin;
                    ASSERT_FLOAT_EQ(y.right[k], 0.8f * c.factor) << c.density << spatial << spin;
                }
            }
        }
    }
    // The factor follows "Density" at the next block, before any Update.
    auto r = Make(Settings{});
    r->SetDensity(1.0f);
    const Stereo y = Render(*r, std::vector<float>(64, 0.0f), 64, 1.0f);
    EXPECT_FLOAT_EQ(y.left[0], 0.2928932f);
}

TEST(ReverbUrania, UndiffusedShareArrivesFirstAfterEachLinesPreDelayAndDelay) {
    // Density 0: the chains are plain swept delays, each stage at least its length less
    // its sweep, so the first sound of every line is 1 - Spread^4 of the impulse,
    // pre-delay + delay late, added on the line's side with 2 / (1 + its distance).
    for (const float spread : {0.0f, 0.2f, 0.6f}) {
        Settings s;
        s.density = 0.0f;
        s.spread = spread;
        s.scale = {5.0f, 5.0f, 5.0f};
        auto r = Make(s);
        int32_t diffused = 0;
        for (int32_t c = 0; c < 3; ++c) {
            for (int32_t k = 0; k < 2; ++k) diffused += r->ChainStage(c, k).delay - r->ChainStage(c, k).depthSamples;
        }
        const Int32Array& d = r->Sources().Delays();
        const Int32Array& pre = r->PreDelays();
        int32_t first = 1 << 30;
        for (size_t i = 0; i < d.size(); ++i) first = std::min(first, d[i] + pre[i]);
        ASSERT_LT(first, diffused) << spread;
        const Stereo y = Render(*r, Impulse(static_cast<size_t>(first) + 600), 512);
        const double dry = 1.0 - std::pow(spread, 4.0);
        for (int32_t side = 0; side < 2; ++side) {
            double expected = 0.0;
            for (size_t i = static_cast<size_t>(side); i < d.size(); i += 2) {
                if (d[i] + pre[i] == first) expected += dry * LineGain(2.0, d[i], s.fs);
            }
            const std::vector<float>& out = side == 0 ? y.left : y.right;
            for (int32_t t = 0; t < first; ++t) ASSERT_EQ(out[static_cast<size_t>(t)], 0.0f) << spread << " " << t;
            EXPECT_NEAR(out[static_cast<size_t>(first)], expected, 1e-6) << spread << " side " << side;
        }
    }
}

TEST(ReverbUrania, LinesGoToOneSideEachWithoutLineCountOrPan) {
    // Stereo: 2 / (1 + distance) whatever the pan; spin: 1 / (1 + distance). Even lines
    // left, odd lines right; each block is the lines' latest blocks so weighted.
    struct Case {
        bool spatialization, spin;
        float pan;
        double numerator;
    };
    for (const Case& c : {Case{false, false, 0.0f, 2.0}, Case{false, false, 99.0f, 2.0}, Case{true, true, -60.0f, 1.0}}) {
        Settings s;
        s.spatialization = c.spatialization;
        s.spin = c.spin;
        s.pan = c.pan;
        s.spread = 0.3f;
        auto r = Make(s);
        const auto x = Noise(4 * 512, 5);
        SampleBlock in(512), left(512), right(512), line(512);
        test::Stereo out, lines;
        for (int32_t b = 0; b < 4; ++b) {
            std::copy_n(x.begin() + 512 * b, 512, in.begin());
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            r->ProcessBlock(in, left, right, 512);
            out.left.insert(out.left.end(), left.begin(), left.end());
            out.right.insert(out.right.end(), right.begin(), right.end());
            std::vector<double> expectL(512, 0.0), expectR(512, 0.0);
            for (int32_t i = 0; i < 64; ++i) {
                r->Network().Line(i).ReadLatest(line, 512);
                const double g = LineGain(c.numerator, r->Sources().Delays()[static_cast<size_t>(i)], s.fs);
                std::vector<double>& e = i % 2 == 0 ? expectL : expectR;
                for (size_t t = 0; t < 512; ++t) e[t] += g * line[t];
            }
            lines.left.insert(lines.left.end(), expectL.begin(), expectL.end());
            lines.right.insert(lines.right.end(), expectR.begin(), expectR.end());
        }
        const test::Stereo expected = test::ThroughOutputStage(lines, s.fs);
        for (size_t t = 0; t < x.size(); ++t) {
            ASSERT_NEAR(out.left[t], expected.left[t], 1e-5 * (1.0 + std::fabs(expected.left[t]))) << c.pan << " " << t;
            ASSERT_NEAR(out.right[t], expected.right[t], 1e-5 * (1.0 + std::fabs(expected.right[t]))) << c.pan << " " << t;
        }
    }
}

TEST(ReverbUrania, EveryPathIsHeardAndResetSilencesIt) {
    test::ExpectEveryPathHeardAndResetSilent(
        [](bool spatial, bool spin) {
            Settings s;
            s.spatialization = spatial;
            s.spin = spin;
            s.spread = 0.4f;
            return Make(s);
        },
        512, 9600);
}

TEST(ReverbUrania, DecayTimeGrowsByTheMeanTapOffset) {
    // The damping is designed for each line's delay, but the tap is read on average
    // 0.0025 s further back (half of the 10 ms sweep, half depth): a pass takes
    // d + 0.0025 fs samples, so RT60 = RT x sum(d + 0.0025 fs) / sum(d).
    // A small room, where the offset weighs most (7 % here).
    Settings s;
    s.fs = 24000;
    s.reverbTime = 1.0f;
    s.scale = {5.0f, 5.0f, 5.0f};
    auto r = Make(s);
    double delays = 0.0, passes = 0.0;
    for (const int32_t d : r->Sources().Delays()) {
        delays += d;
        passes += d + 0.0025 * s.fs;
    }
    const double expected = s.reverbTime * passes / delays;
    const Stereo y = Render(*r, Impulse(static_cast<size_t>(s.fs) * 3 / 2), 512);
    const double measured = test::DecayTime(test::OctaveBand(test::Sum(y), 250.0, s.fs), s.fs);
    EXPECT_NEAR(measured, expected, 0.05 * expected) << expected;
}

TEST(ReverbUrania, AnyOrderOfChangesSoundsAsAFreshReverbWithTheSameSettings) {
    // Preset changes reach the reverb as single changes, each followed by an Update. Two
    // reverbs taken from different presets to the same one, in different orders, and a
    // reverb built with it answer alike once reset and put on the same host position.
    Settings target;
    target.seed = 512;
    target.modRate = 3.0f;
    target.spread = 0.2f;
    target.density = 0.5f;
    target.scale = {11.0f, 6.0f, 9.0f};
    target.reverbTime = 3.0f;
    const auto moveTo = [&](ReverbUrania& r, bool seedFirst) {
        std::vector<std::function<void()>> steps = {
            [&] { r.SetRandomSeed(static_cast<uint32_t>(target.seed)); },
            [&] { r.SetScale(target.scale); },
            [&] { r.SetNonlinearModRate(target.modRate); },
            [&] { r.SetSpread(target.spread); },
            [&] { r.SetDensity(target.density); },
            [&] { r.SetDecayRate(-60.0f / target.reverbTime); },
        };
        if (!seedFirst) std::reverse(steps.begin(), steps.end());
        for (auto& step : steps) {
            step();
            r.Update();
        }
    };
    Settings other1, other2;
    other2.seed = 37;
    other2.spread = 0.6f;
    other2.density = 1.0f;
    auto a = Make(other1), b = Make(other2), fresh = Make(target);
    const int32_t before = a->ChainStage(0, 0).delay;
    Render(*a, Noise(3000, 1), 512);
    moveTo(*a, true);
    Render(*b, Noise(3000, 2), 512);
    moveTo(*b, false);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(a->ChainStage(c, k).delay, fresh->ChainStage(c, k).delay);
            EXPECT_EQ(b->ChainStage(c, k).delay, fresh->ChainStage(c, k).delay);
        }
    }
    EXPECT_NE(a->ChainStage(0, 0).delay, before);  // seeds 215 and 512 differ here
    const auto x = Noise(6000, 7);
    std::vector<Stereo> out;
    for (ReverbUrania* r : {a.get(), b.get(), fresh.get()}) {
        r->Reset();
        r->SetModPhase(44444.0);
        out.push_back(Render(*r, x, 512));
    }
    EXPECT_GT(test::Energy(out[2].left), 1e-3);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(out[static_cast<size_t>(k)].left, out[2].left) << k;
        EXPECT_EQ(out[static_cast<size_t>(k)].right, out[2].right) << k;
    }
    // A new scale alone keeps the chains as they are.
    const int32_t kept = fresh->ChainStage(2, 1).delay;
    fresh->SetScale({5.0f, 5.0f, 5.0f});
    fresh->Update();
    EXPECT_EQ(fresh->ChainStage(2, 1).delay, kept);
}
