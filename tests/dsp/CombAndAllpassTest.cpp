#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "DspTestUtil.h"
#include "dsp/CoefficientsFromDecay.h"
#include "dsp/Float4.h"
#include "dsp/IIRCascade.h"
#include "dsp/IIRFilterAllpass.h"
#include "dsp/IIRFilterCombDecay.h"
#include "dsp/IIRFilterCombDecayOnePole.h"
#include "dsp/IIRFilterDelay.h"
#include "dsp/IIRParallelSum.h"

using namespace orlune;
using namespace orlune::test;

namespace {

class Gain : public IIRFilter {
public:
    using IIRFilter::Process;
    explicit Gain(float g) : gain(g) {}
    void Process(const SampleBlock& in, SampleBlock& out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] = in[i] * gain;
    }
    void Reset() override { ++resets; }
    float gain;
    int resets = 0;
};

// Sum of the impulse response over the cluster of samples around echo k (the loop's
// gain at 0 Hz after k passes) and the same with alternating signs (at Nyquist).
std::pair<double, double> EchoGains(const SampleBlock& h, int D, int k) {
    double dc = 0, nyq = 0;
    for (int i = k * D; i < k * D + k + 1 && i < static_cast<int>(h.size()); ++i) {
        dc += h[i];
        nyq += (i & 1) ? -h[i] : h[i];
    }
    return {dc, std::fabs(nyq)};
}

}  // namespace

TEST(ComputeCombDecayGains, EqualRatesGiveOneTap) {
    float g1 = 0, g2 = 1;
    ComputeCombDecayGains(-20.0f, -20.0f, 22050, 44100, g1, g2, dsp::kSlowestLoopDecay);
    EXPECT_EQ(g2, 0.0f);
    EXPECT_NEAR(g1, std::pow(10.0, -0.5), 1e-6);
}

TEST(IIRFilterCombDecay, ImpulseResponses) {
    IIRFilterCombDecay c;
    c.Init(0.5f, 0.0f, 3, 10, 4);
    c.Reset();
    SampleBlock h = RunBlocks(c, Impulse<SampleBlock>(10), {4, 3});
    EXPECT_EQ(h, (SampleBlock{1, 0, 0, 0.5f, 0, 0, 0.25f, 0, 0, 0.125f}));

    IIRFilterCombDecay two;
    two.Init(0.5f, 0.25f, 3, 10, 8);
    h = RunBlocks(two, Impulse<SampleBlock>(8), {8});
    EXPECT_EQ(h[3], 0.5f);
    EXPECT_EQ(h[4], 0.25f);

    // D = 1 inside one block feeds each output into the next.
    IIRFilterCombDecay one;
    one.Init(0.5f, 0.0f, 1, 4, 16);
    SampleBlock x = Impulse<SampleBlock>(5);
    one.Process(x, x);  // in place
    EXPECT_EQ(x, (SampleBlock{1, 0.5f, 0.25f, 0.125f, 0.0625f}));
}

// Passes of 0.1 s. A rate slower than the slowest given, down to none at all, decays at
// that: 60 dB in 99 s is 0.0606 dB per pass, 60 dB in 33 s (a loop feeding others) 0.1818,
// so that no echo rings for ever.
TEST(IIRFilterCombDecay, EchoesDecayAtTheDesignedRates) {
    const int rate = 1000, D = 100;
    constexpr float kLoop = dsp::kSlowestLoopDecay, kFeeding = dsp::kSlowestFeedingLoopDecay;
    struct Case {
        float dbLow, dbHigh;          // dB per second asked for
        float slowest;                // dB per second at the least
        double passLow, passHigh;     // dB per pass heard
    } cases[] = {
        {-30.0f, -60.0f, kLoop, -3.0, -6.0},
        {-30.0f, 0.0f, kLoop, -3.0, -0.0606},
        {0.0f, -0.2f, kLoop, -0.0606, -0.0606},
        {-30.0f, 0.0f, kFeeding, -3.0, -0.1818},
        {-0.6f, -1.0f, kFeeding, -0.1818, -0.1818},
        {-2.0f, -0.1f, kFeeding, -0.2, -0.1818},
    };
    for (const Case& c : cases) {
        float g1, g2;
        ComputeCombDecayGains(c.dbLow, c.dbHigh, D, rate, g1, g2, c.slowest);
        IIRFilterCombDecay comb;
        comb.Init(g1, g2, D, 2 * rate, 64);
        const SampleBlock h = RunBlocks(comb, Impulse<SampleBlock>(1100), {64});
        for (int k : {1, 5, 10}) {
            auto [dc, nyq] = EchoGains(h, D, k);
            EXPECT_NEAR(ToDb(dc), c.passLow * k, 0.01) << c.dbLow << " / " << c.dbHigh << " dB/s, pass " << k;
            EXPECT_NEAR(ToDb(nyq), c.passHigh * k, 0.01) << c.dbLow << " / " << c.dbHigh << " dB/s, pass " << k;
        }
    }
}

TEST(IIRFilterCombDecay, DelayChangesAndPassThrough) {
    IIRFilterCombDecay c;
    c.Init(0.7f, 0.1f, 5, 10, 4);
    EXPECT_EQ(c.outputHistory.length, 12);
    c.SetDelay(8);
    EXPECT_EQ(c.outputHistory.length, 12);
    EXPECT_EQ(c.maxDelay, 10);
    c.SetDelay(30);
    EXPECT_EQ(c.outputHistory.length, 32);
    EXPECT_EQ(c.maxDelay, 30);
    EXPECT_EQ(c.g1, 0.7f);
    EXPECT_EQ(c.g2, 0.1f);
    IIRFilterCombDecay big;
    big.Init(0.7f, 0.1f, 5, 10, 100);
    big.SetDelay(40);
    EXPECT_EQ(big.outputHistory.length, 100);

    c.SetDelay(0);
    const SampleBlock in = Noise<SampleBlock>(4);
    const auto before = c.outputHistory.samples;
    EXPECT_EQ(RunBlocks(c, in, {4}), in);
    EXPECT_EQ(c.outputHistory.samples, before);
}

TEST(IIRFilterCombDecayOnePole, LoopDecaysAtDesignedRatesAndResetKeepsLoopState) {
    const int rate = 1000, D = 50;
    float a, b;
    dsp::CoefficientsFromDecay(-40.0f, -100.0f, D, rate, a, b);  // -2 dB / -5 dB per pass
    IIRFilterCombDecayOnePole c(a, b, D, 200, 32);
    EXPECT_EQ(c.outputHistory.length, 201);
    const SampleBlock h = RunBlocks(c, Impulse<SampleBlock>(1000), {32, 7});
    // The loop filter's response spreads each echo; sum over the whole tail per pass.
    double dc1 = 0, dc4 = 0;
    for (int i = D; i < 2 * D; ++i) dc1 += h[i];
    for (int i = 4 * D; i < 5 * D; ++i) dc4 += h[i];
    EXPECT_NEAR(ToDb(dc1), -2.0, 0.05);
    EXPECT_NEAR(ToDb(dc4), -8.0, 0.3);

    c.Reset();
    const float s = c.loopFilter.y1;
    ASSERT_NE(s, 0.0f);
    SampleBlock silence(D, 0.0f), y(D);
    c.Process(silence, y);
    float expect = s;
    for (int k = 0; k < D; ++k) {
        expect *= -a;
        ASSERT_FLOAT_EQ(y[k], expect) << k;
    }
}

// A comb that played noise and then has its decay turned steep at one end of the spectrum
// falls silent: nothing stays in its loop filter when one pass loses some 150 dB more at
// one end than at the other ("Reverb Time" 0.1 s against 90 dB/s at the top over a quarter
// second; 400 dB/s at the top against "Reverb Time" 2 s over 0.39 s). Measured: the level
// 15 s later against the level under the noise.
TEST(IIRFilterCombDecayOnePole, FallsSilentWhenOneEndOfItsDecayTurnsSteep) {
    struct Case {
        int32_t delay;        // samples at 48000 Hz
        float dbLow, dbHigh;  // the decay turned to (dB per second)
    };
    constexpr int32_t fs = 48000, block = 512;
    for (const Case& c : {Case{12007, -600.0f, -90.0f}, Case{18731, -30.0f, -400.0f}}) {
        float a, b;
        dsp::CoefficientsFromDecay(-30.0f, -90.0f, c.delay, fs, a, b);
        IIRFilterCombDecayOnePole comb(a, b, c.delay, c.delay, block);
        const size_t second = fs;
        const SampleBlock under = RunBlocks(comb, Noise<SampleBlock>(second, 5), block);
        dsp::CoefficientsFromDecay(c.dbLow, c.dbHigh, c.delay, fs, a, b);
        comb.SetDamping(a, b);
        const SampleBlock after = RunBlocks(comb, SampleBlock(15 * second, 0.0f), block);
        const double level = Energy(under, second / 2) / static_cast<double>(second / 2);
        const double left = Energy(after, after.size() - second / 10) / static_cast<double>(second / 10);
        EXPECT_LT(10.0 * std::log10(left / level + 1e-300), -120.0) << c.delay << " " << c.dbLow << " " << c.dbHigh;
    }
}

TEST(IIRFilterCombDecayOnePole, InPlaceAndDelayZero) {
    IIRFilterCombDecayOnePole c(0.2f, 0.5f, 4, 8, 16), d = c;
    const SampleBlock in = Noise<SampleBlock>(40);
    const SampleBlock ref = RunBlocks(c, in, {16, 9});
    SampleBlock io = in;
    for (size_t p = 0; p < io.size(); p += 10) {
        SampleBlock part(io.begin() + static_cast<long>(p), io.begin() + static_cast<long>(p + 10));
        d.Process(part, part);
        std::copy(part.begin(), part.end(), io.begin() + static_cast<long>(p));
    }
    EXPECT_EQ(io, ref);
    c.delay = 0;
    EXPECT_EQ(RunBlocks(c, in, {16}), in);
    c.Init(0.1f, 0.9f, 3, 8, 16);
    EXPECT_EQ(c.loopFilter.y1, 0.0f);
    EXPECT_EQ(c.loopFilter.a, 0.1f);
}

TEST(IIRCascade, SeriesProductInPlaceResetAndNoOwnership) {
    auto* g2 = new Gain(2), *g3 = new Gain(3), *g5 = new Gain(5);
    {
        IIRCascade c({g2, g3, g5}, 8);
        SampleBlock x{1, -1};
        c.Process(x, x);
        EXPECT_EQ(x, (SampleBlock{30, -30}));
        IIRCascade single({g3}, 8);
        SampleBlock y{2}, z(1);
        single.Process(y, z);
        EXPECT_EQ(z[0], 6.0f);
        IIRCascade withNull({g2, nullptr}, 8);
        withNull.Reset();
        c.Reset();
        EXPECT_EQ(g2->resets, 2);
        EXPECT_EQ(g5->resets, 1);
        IIRCascade empty;
        SampleBlock w{7};
        empty.Process(w, w);
        EXPECT_EQ(w[0], 7.0f);
    }
    SampleBlock x{1}, y(1);
    g5->Process(x, y);  // the stages outlive the composites
    EXPECT_EQ(y[0], 5.0f);
    delete g2;
    delete g3;
    delete g5;
}

TEST(IIRParallelSum, SumsStageOutputs) {
    IIRFilterAllpass ap(0.5f, 3, 3, 16);
    Gain g(-0.25f);
    IIRFilterAllpass ref(0.5f, 3, 3, 16);
    IIRParallelSum sum({&ap, &g}, 16);
    const SampleBlock in = Noise<SampleBlock>(16);
    SampleBlock out(16), expect(16);
    sum.Process(in, out);
    ref.Process(in, expect);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expect[i] + in[i] * -0.25f) << i;
    IIRParallelSum one({&g}, 16);
    one.Process(in, out);
    EXPECT_EQ(out[3], in[3] * -0.25f);
    sum.Reset();
    EXPECT_EQ(g.resets, 1);
    EXPECT_EQ(ap.outputHistory.samples, SampleBlock(ap.outputHistory.samples.size(), 0.0f));
}

TEST(Transpose4x4, SwapsRowsAndColumnsAndIsItsOwnInverse) {
    alignas(16) float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
    Transpose4x4(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r * 4 + c], static_cast<float>(c * 4 + r));
    Transpose4x4(m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], static_cast<float>(i));
}

TEST(IIRFilterAllpass, ImpulseResponseAndFlatEnergy) {
    const float g = 0.6f;
    const int D = 5;
    IIRFilterAllpass ap(g, D, D, 16);
    EXPECT_EQ(ap.outputHistory.length, D + 1 + 16);
    const SampleBlock h = RunBlocks(ap, Impulse<SampleBlock>(4000), {16});
    EXPECT_FLOAT_EQ(h[0], g);
    EXPECT_FLOAT_EQ(h[D], 1 - g * g);
    EXPECT_FLOAT_EQ(h[2 * D], -g * (1 - g * g));
    double energy = 0;
    for (int i = 0; i < 4000; ++i) {
        if (i % D != 0) {
            EXPECT_EQ(h[i], 0.0f) << i;
        }
        energy += h[i] * h[i];
    }
    EXPECT_NEAR(energy, 1.0, 1e-5);

    IIRFilterAllpass delay(0.0f, 7, 7, 8);
    const SampleBlock in = Noise<SampleBlock>(40);
    const SampleBlock y = RunBlocks(delay, in, {8, 3});
    for (int i = 7; i < 40; ++i) EXPECT_EQ(y[i], in[i - 7]);
}

TEST(IIRFilterAllpass, ShortDelaysAndBlockSizesAgreeInPlace) {
    for (int D : {1, 2, 3, 5, 9}) {
        IIRFilterAllpass whole(-0.7f, D, D, 64), single = whole, inPlace = whole;
        const SampleBlock in = Noise<SampleBlock>(640, D);
        const SampleBlock a = RunBlocks(whole, in, {64});
        EXPECT_EQ(a, RunBlocks(single, in, {1})) << D;
        SampleBlock io = in;
        for (size_t p = 0; p < io.size(); p += 40) {
            SampleBlock part(io.begin() + static_cast<long>(p), io.begin() + static_cast<long>(p + 40));
            inPlace.Process(part, part);
            std::copy(part.begin(), part.end(), io.begin() + static_cast<long>(p));
        }
        EXPECT_EQ(a, io) << D;
    }
}

TEST(IIRFilterAllpass, SettersAndReset) {
    IIRFilterAllpass ap(0.5f, 4, 4, 8);
    const SampleBlock in = Noise<SampleBlock>(8);
    SampleBlock y(8);
    ap.Process(in, y);
    const auto hist = ap.outputHistory.samples;
    const int32_t w = ap.outputHistory.writeIndex;
    ap.SetDelay(3);
    EXPECT_EQ(ap.outputHistory.length, 13);
    ap.SetDelay(20);
    EXPECT_EQ(ap.outputHistory.length, 29);
    EXPECT_EQ(ap.inputHistory.length, 29);
    EXPECT_EQ(ap.maxDelay, 20);
    EXPECT_EQ(ap.outputHistory.writeIndex, w);
    EXPECT_TRUE(std::equal(hist.begin(), hist.end(), ap.outputHistory.samples.begin()));

    ap.Init(0.5f, 4, 10, 8, true);
    EXPECT_EQ(ap.outputHistory.length, 32);
    ap.Init(0.5f, 4, 7, 8, true);
    EXPECT_EQ(ap.outputHistory.length, 16);

    // A new gain applies from the next block's first sample; Reset gives a fresh block.
    IIRFilterAllpass fresh(-0.3f, 4, 4, 8);
    ap.SetGain(-0.3f);
    ap.Reset();
    SampleBlock p(8), q(8);
    ap.Process(in, p);
    fresh.Process(in, q);
    EXPECT_EQ(p, q);
}

// A line sized for the delay in use and grown when a longer one comes reads what a line
// sized for the longest delay from the start reads: the same at every delay its recent past
// covers, and once a new, longer delay has had time to fill.
TEST(GrowLine, GrownLinesReadAsLinesSizedForTheLongestDelay) {
    constexpr int32_t kBlock = 16, kShort = 40, kLong = 300;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<IIRFilter>(int32_t maxDelay)> make;
        std::function<void(IIRFilter&, int32_t maxDelay, int32_t delay)> grow;
        bool recirculates;  // a comb's lost past keeps changing its output; a delay's passes
    };
    const Case cases[] = {
        {"delay",
         [](int32_t m) {
             auto d = std::make_unique<IIRFilterDelay>();
             d->Init(kShort / 2, m, kBlock);
             return std::unique_ptr<IIRFilter>(std::move(d));
         },
         [](IIRFilter& f, int32_t m, int32_t delay) {
             auto& d = static_cast<IIRFilterDelay&>(f);
             d.GrowLine(m);
             d.delay = delay;
         },
         false},
        {"one-pole comb",
         [](int32_t m) { return std::unique_ptr<IIRFilter>(new IIRFilterCombDecayOnePole(0.3f, 0.6f, kShort / 2, m, kBlock)); },
         [](IIRFilter& f, int32_t m, int32_t delay) {
             auto& c = static_cast<IIRFilterCombDecayOnePole&>(f);
             c.GrowLine(m);
             c.delay = delay;
         },
         true},
    };
    const SampleBlock in = Noise<SampleBlock>(2000, 5);
    const size_t kept = kShort + 1 + kBlock;  // what the short line holds
    for (const Case& c : cases) {
        for (const bool atOnce : {false, true}) {
            auto big = c.make(kLong), small = c.make(kShort);
            SampleBlock a(kBlock), b(kBlock), x(kBlock);
            auto step = [&](size_t p) {
                std::copy_n(in.begin() + static_cast<long>(p), kBlock, x.begin());
                big->Process(x, a, kBlock);
                small->Process(x, b, kBlock);
            };
            size_t p = 0;
            for (; p < 400; p += kBlock) step(p);
            const size_t grown = p;
            if (!atOnce) {
                // Grown at a delay the short line covers: nothing changes, and the longer
                // delay finds a full past when it comes.
                c.grow(*big, kLong, kShort);
                c.grow(*small, kLong, kShort);
                for (; p < grown + 2 * kLong; p += kBlock) {
                    step(p);
                    ASSERT_EQ(a, b) << c.name << " at " << p;
                }
            }
            // A longer delay at once reads silence where the short line kept no past.
            c.grow(*big, kLong, kLong);
            c.grow(*small, kLong, kLong);
            const size_t longer = p;
            for (; p + kBlock <= in.size(); p += kBlock) {
                step(p);
                if (!atOnce || (!c.recirculates && p >= longer + kLong)) {
                    ASSERT_EQ(a, b) << c.name << " at " << p;
                } else if (!c.recirculates && p + kBlock + kept <= longer + kLong) {
                    for (int32_t k = 0; k < kBlock; ++k) ASSERT_EQ(b[k], 0.0f) << c.name << " at " << p;
                }
            }
        }
    }
}
