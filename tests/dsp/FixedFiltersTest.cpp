/*
 * Checks the fixed filters two ways: biquad designs by evaluating their transfer function straight
 * from the coefficients (BiquadDb), and by measuring a sine passed through Process (MeasuredGain).
 * Block-handling tests run copies of one designed filter by whole blocks, split blocks, single
 * Ticks and in place, and require matching output. The remaining tests pin the one-pole recursion,
 * the decay-to-coefficient mapping, the DC blocker's rate-dependent pole, the delay line's sizing
 * and the four-lane biquad against four scalar ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DspTestUtil.h"
#include "common/DampingDesignTable.h"
#include "dsp/BiquadLanes.h"
#include "dsp/CoefficientsFromDecay.h"
#include "dsp/DCBlockIIR.h"
#include "dsp/IIRFilterBiquad.h"
#include "dsp/IIRFilterDelay.h"
#include "dsp/IIRFilterOnePole.h"

using namespace orlune;
using namespace orlune::test;

namespace {

double BiquadDb(const IIRFilterBiquad& f, double freq, double rate) {
    return ToDb(Magnitude({f.b0, f.b1, f.b2}, {1.0, f.a1, f.a2}, freq, rate));
}

// Steady-state amplitude of a sine of `freq` after passing the block (measured, not computed).
double MeasuredGain(IIRFilter& f, double freq, double rate) {
    // Input amplitude is 1, so the peak is the linear gain. Only the second half (4096 samples on)
    // is scanned, to skip the start-up transient.
    const int n = 8192;
    SampleBlock x(n), y(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * M_PI * freq * i / rate));
    // Runs on the caller's filter, so it keeps the state left by the sine afterwards.
    f.Process(x, y, n);
    double peak = 0.0;
    for (int i = n / 2; i < n; ++i) peak = std::max(peak, static_cast<double>(std::fabs(y[i])));
    return peak;
}

}  // namespace

TEST(IIRFilterBiquad, NewIsSilentAndUnknownTypesPassThrough) {
    IIRFilterBiquad silent;
    // A new biquad outputs zeros for any input, while types 0, 13 and -1, outside the designed
    // range, copy the input unchanged.
    EXPECT_EQ(RunBlocks(silent, Noise<SampleBlock>(16), {16}), SampleBlock(16, 0.0f));
    for (int type : {0, 13, -1}) {
        IIRFilterBiquad f;
        f.SetParams(type, 6.0f, 1000.0f, 48000.0f, 0.7f);
        const SampleBlock in = Noise<SampleBlock>(20);
        EXPECT_EQ(RunBlocks(f, in, {20}), in) << type;
    }
}

TEST(IIRFilterBiquad, CookbookResponses) {
    const float rate = 48000.0f;
    IIRFilterBiquad f;
    f.SetParams(1, 0.0f, rate / 4, rate, 0.7071f);
    // Equal outer taps and a middle tap of twice b0 put a double zero at Nyquist; with Q 0.7071
    // the cutoff lands at -3.01 dB.
    EXPECT_FLOAT_EQ(f.b0, f.b2);
    EXPECT_FLOAT_EQ(f.b0, f.b1 / 2);
    EXPECT_NEAR(BiquadDb(f, 0.0, rate), 0.0, 1e-4);
    EXPECT_NEAR(BiquadDb(f, rate / 4, rate), -3.01, 0.02);
    EXPECT_LT(BiquadDb(f, 20000.0, rate), -20.0);

    f.SetParams(2, 0.0f, 1000.0f, rate, 0.7071f);
    EXPECT_NEAR(BiquadDb(f, rate / 2, rate), 0.0, 1e-3);
    EXPECT_LT(BiquadDb(f, 50.0, rate), -40.0);

    // Types 3 to 5 ignore the gain: 0 dB at the centre, a notch below -80 dB, then a flat
    // magnitude everywhere.
    f.SetParams(3, 12.0f, 2000.0f, rate, 2.0f);  // gain ignored: 0 dB peak
    EXPECT_NEAR(BiquadDb(f, 2000.0, rate), 0.0, 1e-3);

    f.SetParams(4, 0.0f, 3000.0f, rate, 1.0f);
    EXPECT_LT(BiquadDb(f, 3000.0, rate), -80.0);

    f.SetParams(5, 0.0f, 3000.0f, rate, 0.5f);
    for (double hz : {0.0, 100.0, 3000.0, 15000.0, 24000.0}) EXPECT_NEAR(BiquadDb(f, hz, rate), 0.0, 1e-4) << hz;

    f.SetParams(6, 0.0f, 3000.0f, rate, 1.0f);
    // With 0 dB gain the numerator equals the denominator, so type 6 is an identity until a gain
    // is given.
    EXPECT_FLOAT_EQ(f.b1, f.a1);
    EXPECT_FLOAT_EQ(f.b0, 1.0f);
    EXPECT_FLOAT_EQ(f.b2, f.a2);
    f.SetParams(6, 9.0f, 3000.0f, rate, 1.0f);
    EXPECT_NEAR(BiquadDb(f, 3000.0, rate), 9.0, 0.01);

    f.SetParams(7, 6.0f, 200.0f, rate, 0.7071f);
    EXPECT_NEAR(BiquadDb(f, 0.0, rate), 6.0, 0.01);
    EXPECT_NEAR(BiquadDb(f, 20000.0, rate), 0.0, 0.05);
    f.SetParams(8, -12.0f, 4000.0f, rate, 0.7071f);
    EXPECT_NEAR(BiquadDb(f, rate / 2, rate), -12.0, 0.01);
    EXPECT_NEAR(BiquadDb(f, 0.0, rate), 0.0, 0.01);
}

TEST(IIRFilterBiquad, MatchedDesignsReachTheirGains) {
    struct Case {
        int type;
        float gainDb, freq, q;
        double atFreqDb;  // magnitude at the design frequency
        double atDcDb;    // magnitude at 0 Hz (NAN: zero there)
    };
    const float rate = 44100.0f;
    // NAN in atDcDb marks a design with a zero at 0 Hz, checked below as under -100 dB rather than
    // as a level.
    const Case cases[] = {
        {9, 0.0f, 1000.0f, 0.7071f, ToDb(0.7071), 0.0},
        {9, 0.0f, 8000.0f, 2.0f, ToDb(2.0), 0.0},
        {9, 0.0f, 3000.0f, 0.3f, ToDb(0.3), 0.0},  // zeta > 1: hyperbolic branch
        {10, 0.0f, 1000.0f, 0.7071f, ToDb(0.7071), NAN},
        {10, 0.0f, 12000.0f, 3.0f, ToDb(3.0), NAN},
        {11, 5.0f, 250.0f, 0.5f, 0.0, NAN},
        {11, 0.0f, 9000.0f, 4.0f, 0.0, NAN},
        {12, 6.0f, 1000.0f, 1.0f, 6.0, 0.0},
        {12, -9.0f, 5000.0f, 2.0f, -9.0, 0.0},
        {12, 12.0f, 15000.0f, 0.7f, 12.0, 0.0},
    };
    for (const Case& c : cases) {
        IIRFilterBiquad f;
        f.SetParams(c.type, c.gainDb, c.freq, rate, c.q);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " f " << c.freq << " q " << c.q);
        EXPECT_NEAR(BiquadDb(f, c.freq, rate), c.atFreqDb, 0.1);
        if (std::isnan(c.atDcDb)) {
            EXPECT_LT(BiquadDb(f, 0.0, rate), -100.0);
        } else {
            EXPECT_NEAR(BiquadDb(f, 0.0, rate), c.atDcDb, 0.01);
        }
        if (c.type == 10) {
            // Exact equality: the numerator must come out as b0·(1, -2, 1) with no rounding
            // between taps, a double zero at 0 Hz.
            EXPECT_EQ(f.b1, -2.0f * f.b0);
            EXPECT_EQ(f.b2, f.b0);
        }
    }
}

// The network band-pass's whole range of widths (Q 0.001 to 0.091 at 250 Hz), at 48 kHz and
// at 192 kHz, where the widest ones sit so low in the band that single-precision rounding
// used to leave the design's squares negative and its zeros NaN: each is a band-pass of
// 0 dB at 250 Hz and no gain anywhere (it runs inside a feedback loop).
TEST(IIRFilterBiquad, MatchedBandPassStaysAUnitBandPassLowInAHighRatesBand) {
    for (const float rate : {48000.0f, 192000.0f}) {
        int bad = 0;
        for (int i = 0; i <= 2000; ++i) {
            // 2001 widths from 0.001 up to 0.001 + 0.09 = 0.091.
            const float q = 0.001f + 0.09f * static_cast<float>(i) / 2000.0f;
            IIRFilterBiquad f;
            f.SetParams(IIRFilterBiquad::kMatchedBandPass, 0.0f, 250.0f, rate, q);
            bool ok = std::isfinite(f.b0) && std::isfinite(f.b1) && std::isfinite(f.b2);
            ok = ok && std::fabs(BiquadDb(f, 250.0, rate)) < 0.01;
            // Probes from 5 Hz upward by factors of 1.25 below Nyquist; any probe above 0.01 dB
            // counts as gain.
            for (double hz = 5.0; hz < rate / 2; hz *= 1.25) ok = ok && BiquadDb(f, hz, rate) < 0.01;
            // All failures are counted, but only the first three are reported with their
            // coefficients.
            if (!ok && ++bad <= 3) ADD_FAILURE() << rate << " Hz, q " << q << ": b " << f.b0 << " " << f.b1 << " " << f.b2;
        }
        EXPECT_EQ(bad, 0) << rate << " Hz";
    }
}

TEST(IIRFilterBiquad, BlockSizesAgreeAndRunInPlace) {
    const SampleBlock in = Noise<SampleBlock>(301);
    for (int type : {1, 6, 12}) {
        IIRFilterBiquad whole;
        whole.SetParams(type, 4.0f, 2500.0f, 48000.0f, 0.9f);
        // Copies share coefficients and start from the same state, so all four ways of running
        // must give the same samples.
        IIRFilterBiquad split = whole, ticked = whole, inPlace = whole;
        const SampleBlock a = RunBlocks(whole, in, {301});
        const SampleBlock b = RunBlocks(split, in, {3, 2, 1, 7});
        SampleBlock c(in.size());
        for (size_t i = 0; i < in.size(); ++i) c[i] = ticked.Tick(in[i]);
        SampleBlock d = in;
        inPlace.Process(d, d);
        for (size_t i = 0; i < in.size(); ++i) {
            if (type == 1) {  // its long-block form adds the two outer inputs first
                ASSERT_NEAR(a[i], b[i], 1e-5f) << i;
            } else {
                ASSERT_EQ(a[i], b[i]) << i;
                ASSERT_EQ(a[i], c[i]) << i;
            }
            ASSERT_EQ(a[i], d[i]) << i;
        }
        if (type != 1) {
            // The state after the split run equals the whole run's, so a later block would
            // continue identically.
            EXPECT_EQ(whole.y1, split.y1);
        }
    }
}

TEST(IIRFilterBiquad, ProcessedSineFollowsTheDesignAndRedesignKeepsState) {
    IIRFilterBiquad f;
    f.SetParams(12, 6.0f, 1000.0f, 48000.0f, 1.0f);
    EXPECT_NEAR(ToDb(MeasuredGain(f, 1000.0, 48000.0)), 6.0, 0.1);
    const float y1 = f.y1, x1 = f.x1;
    // Redesigning keeps the history (x1, y1); only Reset clears it, and Reset keeps the type.
    f.SetParams(1, 0.0f, 500.0f, 48000.0f, 0.7f);
    EXPECT_EQ(f.y1, y1);
    EXPECT_EQ(f.x1, x1);
    f.Reset();
    EXPECT_EQ(f.y1 + f.y2 + f.x1 + f.x2, 0.0f);
    EXPECT_EQ(f.type, 1);
}

TEST(IIRFilterOnePole, RecursionRunsInPlaceAndResetKeepsLastOutput) {
    // Works out as y = b·x − a·y1: an impulse gives 2, then 0 + 0.5·2 = 1, and so on, halving.
    IIRFilterOnePole f(-0.5f, 2.0f);
    SampleBlock x = Impulse<SampleBlock>(4);
    f.Process(x, x);
    EXPECT_EQ(x, (SampleBlock{2.0f, 1.0f, 0.5f, 0.25f}));
    f.Reset();
    SampleBlock silence(2, 0.0f), y(2);
    f.Process(silence, y);
    // Reset left y1 at 0.25, so silence continues the decay with 0.125 and 0.0625.
    EXPECT_EQ(y, (SampleBlock{0.125f, 0.0625f}));
    IIRFilterOnePole g;
    g = IIRFilterOnePole(0.25f, 1.0f);
    EXPECT_EQ(g.a, 0.25f);
    EXPECT_EQ(g.y1, 0.0f);
}

TEST(CoefficientsFromDecay, GivesLowAndHighGains) {
    float a = 1, b = 0;
    // The decibels scale by delay/rate: 4410/44100 = 0.1, so -30 dB becomes -3 dB, b = 10^-0.15,
    // and equal losses need no pole.
    dsp::CoefficientsFromDecay(-30.0f, -30.0f, 4410, 44100, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_NEAR(b, std::pow(10.0, -0.15), 1e-6);

    dsp::CoefficientsFromDecay(-60.0f, -120.0f, 48000, 48000, a, b);
    // With y = b·x − a·y1 the gain at 0 Hz is b/(1+a) and at Nyquist b/(1−a); a one-second delay
    // gives -60 dB (0.001) and -120 dB (1e-6).
    EXPECT_NEAR(b / (1 + a), 0.001, 1e-6);
    EXPECT_NEAR(b / (1 - a), 0.000001, 1e-8);

    // A one-pole built from them loses the asked decibels at 0 Hz and at Nyquist.
    dsp::CoefficientsFromDecay(-6.0f, -20.0f, 1000, 1000, a, b);
    IIRFilterOnePole f(a, b);
    SampleBlock dc(4000, 1.0f), alt(4000), y(4000);
    for (size_t i = 0; i < alt.size(); ++i) alt[i] = (i & 1) ? -1.0f : 1.0f;
    f.Process(dc, y);
    EXPECT_NEAR(ToDb(y.back()), -6.0, 0.01);
    // Clears the DC run's output so the alternating run starts from rest.
    f.y1 = 0;
    f.Process(alt, y);
    EXPECT_NEAR(ToDb(std::fabs(y.back())), -20.0, 0.01);
}

// Whatever the rates and the delay, the damping is a stable one-pole whose own state dies
// with the louder end of the pass (table in common/DampingDesignTable.h). No loss at either
// end gives a plain unit gain; both gains lost gives a silent filter.
TEST(CoefficientsFromDecay, KeepsItsPoleInsideTheUnitCircle) {
    // Every design in the shared table must pass; the two explicit cases pin the edges: no loss
    // gives a = 0, b = 1, and huge losses give a = 0, b = 0.
    EXPECT_EQ(CountBadDampingDesigns(&dsp::CoefficientsFromDecay), 0);
    float a = 1, b = 0;
    dsp::CoefficientsFromDecay(0.0f, 0.0f, 1 << 20, 8000, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 1.0f);
    dsp::CoefficientsFromDecay(-2400.0f, -600.0f, 1 << 20, 8000, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

TEST(DCBlockIIR, PoleFollowsRateAndDcDecays) {
    for (auto [rate, R] : {std::pair{48000, 0.995}, std::pair{48001, 0.998}, std::pair{96000, 0.998}, std::pair{44100, 0.995}}) {
        DCBlockIIR f(rate);
        SampleBlock x = Impulse<SampleBlock>(3), y(3);
        f.Process(x, y);
        // The ratio of successive impulse-response samples is the pole: 0.995 up to 48000 Hz,
        // 0.998 from 48001 Hz.
        EXPECT_NEAR(y[2] / y[1], R, 1e-6) << rate;
    }
    DCBlockIIR def;
    EXPECT_EQ(def.sampleRate, 44100);

    DCBlockIIR f(44100), g(44100);
    SampleBlock dc(5000, 1.0f);
    const SampleBlock y = RunBlocks(f, dc, {64, 17});
    EXPECT_NEAR(y[0], 1.0f, 1e-6);
    EXPECT_LT(std::fabs(y.back()), 1e-9);
    SampleBlock inPlace = dc;
    // Runs in 100-sample chunks in place; the output must match the {64, 17} run bit for bit.
    for (size_t p = 0; p < dc.size(); p += 100) {
        SampleBlock part(inPlace.begin() + static_cast<long>(p), inPlace.begin() + static_cast<long>(p + 100));
        g.Process(part, part);
        std::copy(part.begin(), part.end(), inPlace.begin() + static_cast<long>(p));
    }
    EXPECT_EQ(inPlace, y);
    f.Reset();
    // Reset leaves the last input and output in place rather than zeroing them.
    EXPECT_NE(f.y1, 0.0f);
    EXPECT_EQ(f.x1, 1.0f);
}

TEST(IIRFilterDelay, DelaysAcrossBlocksAndInPlace) {
    IIRFilterDelay d;
    d.Init(3, 10, 1);
    const SampleBlock in{1, 2, 3, 4, 5, 6, 7, 8};
    // A delay of 3 gives three zeros, then the input shifted by three, across blocks of 2.
    EXPECT_EQ(RunBlocks(d, in, {2}), (SampleBlock{0, 0, 0, 1, 2, 3, 4, 5}));
    // A new delay with the same line length continues from the new distance.
    d.Init(1, 10, 1);
    SampleBlock x{9, 10};
    // The line keeps 7 and 8 from before, so a distance of 1 returns 8, then 9.
    d.Process(x, x);
    EXPECT_EQ(x, (SampleBlock{8, 9}));
    d.Reset();
    SampleBlock y{0, 0};
    d.Process(y, y);
    EXPECT_EQ(y, (SampleBlock{0, 0}));

    IIRFilterDelay zero;
    zero.Init(0, 4, 7);
    EXPECT_EQ(RunBlocks(zero, in, {8}), in);
    // The line is all it holds: no coefficient array beside it.
    EXPECT_EQ(zero.inputHistory.length, 12);
    EXPECT_TRUE(zero.a.empty() && zero.b.empty());
}

TEST(IIRFilterDelay, DelayBeyondTheLineIsNotWrittenOutOfBounds) {
    IIRFilterDelay d;
    d.Init(50, 10, 2);  // a line of 13 samples; the delay does not fit
    EXPECT_EQ(d.inputHistory.length, 13);
    EXPECT_EQ(d.delay, 50);
    SampleBlock x = Noise<SampleBlock>(3), y(3);
    // There is no expectation: the test fails only if Process crashes or a memory checker objects.
    d.Process(x, y);  // reads stay inside the line
}

TEST(BiquadLanes, FourLanesRunFourBiquadsAsTheirOwnTicksDo) {
    IIRFilterBiquad one[4], four[4];
    const float freqs[4] = {200.0f, 900.0f, 3000.0f, 7000.0f};
    for (int r = 0; r < 4; ++r) {
        // Alternates types 1 and 8 across lanes, each at its own frequency.
        one[r].SetParams(r % 2 ? 8 : 1, 6.0f, freqs[r], 44100.0f, 0.7f);
        four[r] = one[r];
    }
    const IIRFilterBiquad* const gatherFrom[4] = {&four[0], &four[1], &four[2], &four[3]};
    IIRFilterBiquad* const scatterTo[4] = {&four[0], &four[1], &four[2], &four[3]};
    BiquadLanes lanes;
    lanes.Gather(gatherFrom);
    for (int t = 0; t < 50; ++t) {
        // Each lane gets a different signal so a lane mix-up would show.
        const Float4 x = {std::sin(0.3f * t), t == 0 ? 1.0f : 0.0f, std::cos(0.1f * t), -0.5f};
        const Float4 y = lanes.Tick(x);
        // Bit equality with each scalar Tick, at every step.
        for (int r = 0; r < 4; ++r) ASSERT_EQ(y[r], one[r].Tick(x[r])) << t << " " << r;
    }
    // Scatter writes the lanes' state back, and it must match the scalar filters' history.
    lanes.Scatter(scatterTo);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(four[r].y1, one[r].y1);
        EXPECT_EQ(four[r].x2, one[r].x2);
    }
}
