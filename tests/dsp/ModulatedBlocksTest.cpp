#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DspTestUtil.h"
#include "dsp/IIRFilterAllpass.h"
#include "dsp/IIRFilterAllpassNestedMod.h"
#include "dsp/QuickAMIIR.h"
#include "dsp/QuickDelayModIIR.h"
#include "dsp/QuickDelayModLockedIIR.h"
#include "dsp/TriangleWave.h"

using namespace orlune;
using namespace orlune::test;

namespace {

using Chain = IIRFilterAllpassNestedMod;

std::unique_ptr<Chain> MakeChain(std::vector<float> gains, std::vector<int32_t> delays, float rate, float depth,
                                 bool pow2, int32_t maxBlock = 64, int32_t sampleRate = 48000) {
    std::vector<float> offsets;
    for (size_t i = 0; i < gains.size(); ++i) offsets.push_back(0.125f + 0.25f * static_cast<float>(i));
    const int32_t maxDelay = *std::max_element(delays.begin(), delays.end());
    return std::make_unique<Chain>(gains, delays, maxDelay, maxBlock, sampleRate, rate, depth, offsets, 0, pow2);
}

float MaxAbsDiff(const SampleBlock& a, const SampleBlock& b) {
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

}  // namespace

TEST(TriangleWave, ShapeAndPeriod) {
    const float at[] = {0.0f, 0.25f, 0.5f, 0.75f};
    const float expect[] = {0.5f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(TriangleWave(at[i]), expect[i]);
        EXPECT_FLOAT_EQ(TriangleWave(at[i] + 1.0f), expect[i]);
        EXPECT_FLOAT_EQ(TriangleWave(at[i] + 3.0f), expect[i]);
    }
    // One value, one result, in any form: a sample gets the same whether a block runs it
    // alone or in a group of lanes (phases in cycles, as the oscillators give them, and
    // past 1 with a line's offset added).
    for (int i = 0; i < 4096; ++i) {
        const float base = static_cast<float>(i) * (2.0f / 4096.0f) + 1.0e-4f * static_cast<float>(i % 7);
        const Float4 x{base, base + 0x1p-24f, base + 0.3333333f, base * 0.999f};
        const Float4 t = TriangleWave4(x);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(t[k], TriangleWave(x[k])) << x[k];
    }
}

TEST(IIRFilterAllpassNestedMod, BuildsTheChain) {
    auto c = MakeChain({0.5f, 0.3f, 0.2f}, {100, 37, 11}, 0.5f, 0.1f, true);
    EXPECT_EQ(c->stagesToEnd, 3);
    EXPECT_FALSE(c->isLast);
    ASSERT_NE(c->StageAt(2), nullptr);
    EXPECT_EQ(c->StageAt(2)->level, 2);
    EXPECT_TRUE(c->StageAt(2)->isLast);
    EXPECT_EQ(c->StageAt(3), nullptr);
    EXPECT_EQ(c->StageAt(1)->delay, 37);
    EXPECT_EQ(c->StageAt(1)->depthSamples, 4);  // ceil(37 * 0.1)
    // ceil(100 * 0.1) + 100 + 64 + 5 = 179, rounded up to 256.
    EXPECT_EQ(c->outputHistory.length, 256);
    EXPECT_EQ(c->StageAt(2)->inputHistory.length, 256);
    auto plain = MakeChain({0.5f}, {100}, 0.5f, 0.1f, false);
    EXPECT_EQ(plain->outputHistory.length, 179);
}

TEST(IIRFilterAllpassNestedMod, DepthZeroIsTheSchroederAllpass) {
    const SampleBlock in = Noise<SampleBlock>(500);
    for (bool pow2 : {true, false}) {
        // Linear family: the read sits at D + 1.
        auto chain = MakeChain({0.6f}, {6}, 1.0f, 0.0f, pow2);
        IIRFilterAllpass ref(0.6f, 7, 7, 64);
        EXPECT_EQ(RunBlocks(*chain, in, {64, 7, 1}), RunBlocks(ref, in, {64})) << pow2;
    }
    // Allpass family: the read sits at D (interpolator states from zero).
    auto chain = MakeChain({-0.4f}, {6}, 1.0f, 0.0f, true);
    IIRFilterAllpass ref(-0.4f, 6, 6, 64);
    const SampleBlock expect = RunBlocks(ref, in, {64});
    SampleBlock got(in.size());
    for (size_t i = 0; i < in.size(); ++i) got[i] = chain->TickAllpass(in[i]);
    EXPECT_LT(MaxAbsDiff(got, expect), 1e-5f);
}

TEST(IIRFilterAllpassNestedMod, SilentInnerStageLengthensTheOuterPath) {
    // Inner gain 0, depth 0: the inner stage is a delay of D_I + 1, so the whole chain is
    // an allpass of D_O + 1 + D_I + 1 samples.
    auto chain = MakeChain({0.5f, 0.0f}, {9, 4}, 1.0f, 0.0f, true);
    IIRFilterAllpass ref(0.5f, 15, 15, 64);
    const SampleBlock in = Noise<SampleBlock>(300);
    const SampleBlock y = RunBlocks(*chain, in, {64, 5});
    EXPECT_LT(MaxAbsDiff(y, RunBlocks(ref, in, {64})), 1e-6f);
    EXPECT_EQ(y[14], 0.5f * in[14]);  // nothing of the input has come round yet
    EXPECT_NE(y[15], 0.5f * in[15]);
}

// 46.875 Hz at 48 kHz advances 2^-10 cycles per sample: lane and scalar phases stay exact,
// so the four-lane and scalar paths must agree to rounding.
constexpr float kExactRate = 46.875f;

TEST(IIRFilterAllpassNestedMod, FourLaneTicksFollowTheScalarTicks) {
    const SampleBlock in = Noise<SampleBlock>(2000);
    // Linear family, one, two and three stages (D − depthSamples >= 4 everywhere).
    for (size_t stages : {1u, 2u, 3u}) {
        std::vector<float> gains{0.5f, -0.4f, 0.3f};
        std::vector<int32_t> delays{83, 41, 29};
        gains.resize(stages);
        delays.resize(stages);
        auto lanes = MakeChain(gains, delays, kExactRate, 0.3f, true);
        auto scalar = MakeChain(gains, delays, kExactRate, 0.3f, true);
        SampleBlock a(in.size()), b(in.size());
        for (size_t i = 0; i < in.size(); i += 4) StoreFloat4(&a[i], lanes->Tick4(LoadFloat4(&in[i])));
        for (size_t i = 0; i < in.size(); ++i) b[i] = scalar->Tick(in[i]);
        EXPECT_LT(MaxAbsDiff(a, b), 1e-6f) << stages;
        EXPECT_EQ(lanes->lfo.Units(), scalar->lfo.Units());
    }
    // Allpass family on a two-stage chain, states handed over through quadState.
    auto lanes = MakeChain({0.5f, -0.3f}, {67, 23}, kExactRate, 0.4f, true);
    auto scalar = MakeChain({0.5f, -0.3f}, {67, 23}, kExactRate, 0.4f, true);
    SampleBlock a(in.size()), b(in.size());
    for (size_t i = 0; i < in.size(); i += 4) StoreFloat4(&a[i], lanes->Tick4Allpass(LoadFloat4(&in[i])));
    for (size_t i = 0; i < in.size(); ++i) b[i] = scalar->TickAllpass(in[i]);
    EXPECT_LT(MaxAbsDiff(a, b), 1e-6f);
    lanes->UnpackQuadState();
    EXPECT_NEAR(lanes->apStateY, scalar->apStateY, 1e-6f);
    EXPECT_NEAR(lanes->StageAt(1)->apStateX, scalar->StageAt(1)->apStateX, 1e-6f);

    // At an ordinary rate both paths see the same phase at every sample (one count), so they
    // part only by the rounding of the triangle (double in the scalar ticks, float in the
    // lanes), far below the modulation's reach.
    auto lanes3 = MakeChain({0.5f, -0.3f}, {67, 23}, 3.0f, 0.1f, true);
    auto scalar3 = MakeChain({0.5f, -0.3f}, {67, 23}, 3.0f, 0.1f, true);
    for (size_t i = 0; i < in.size(); i += 4) StoreFloat4(&a[i], lanes3->Tick4(LoadFloat4(&in[i])));
    for (size_t i = 0; i < in.size(); ++i) b[i] = scalar3->Tick(in[i]);
    EXPECT_LT(MaxAbsDiff(a, b), 1e-6f);
    EXPECT_EQ(lanes3->lfo.Units(), scalar3->lfo.Units());
}

TEST(IIRFilterAllpassNestedMod, AllpassStatesHandOverBetweenScalarAndFourLaneTicks) {
    // Scalar ticks, then four-lane ticks, then scalar again, as an owner mixes them: the
    // states go into quadState before the lanes and come back after. Without the packing
    // the lanes would start from stale states and the outputs would part.
    auto mixed = MakeChain({0.5f, -0.3f}, {67, 23}, kExactRate, 0.4f, true);
    auto scalar = MakeChain({0.5f, -0.3f}, {67, 23}, kExactRate, 0.4f, true);
    const SampleBlock in = Noise<SampleBlock>(603);
    SampleBlock a(in.size()), b(in.size());
    for (size_t i = 0; i < in.size(); ++i) b[i] = scalar->TickAllpass(in[i]);
    for (size_t i = 0; i < 3; ++i) a[i] = mixed->TickAllpass(in[i]);
    for (size_t start : {3u, 303u}) {
        mixed->PreparePhases4();
        mixed->PackQuadState();
        EXPECT_EQ(mixed->quadState[0], mixed->apStateY);
        EXPECT_EQ(mixed->quadState[3], mixed->StageAt(1)->apStateX);
        for (size_t i = start; i < start + 200; i += 4) StoreFloat4(&a[i], mixed->Tick4Allpass(LoadFloat4(&in[i])));
        mixed->RestorePhase();
        mixed->UnpackQuadState();
        for (size_t i = start + 200; i < start + 300; ++i) a[i] = mixed->TickAllpass(in[i]);
    }
    EXPECT_GT(MaxAbsDiff(in, b), 0.1f);
    EXPECT_LT(MaxAbsDiff(a, b), 1e-5f);
}

TEST(IIRFilterAllpassNestedMod, SevenSamplesAreFourLanesThenThreeTicks) {
    auto block = MakeChain({0.5f, 0.25f}, {50, 20}, 4.0f, 0.2f, true);
    auto manual = MakeChain({0.5f, 0.25f}, {50, 20}, 4.0f, 0.2f, true);
    const SampleBlock in = Noise<SampleBlock>(7);
    SampleBlock out(7);
    for (int round = 0; round < 3; ++round) {
        block->Process(in, out, 7);
        float expect[7];
        StoreFloat4(expect, manual->Tick4(LoadFloat4(in.data())));
        manual->RestorePhaseAll();
        for (int i = 4; i < 7; ++i) expect[i] = manual->Tick(in[i]);
        manual->PreparePhasesAll();
        for (int i = 0; i < 7; ++i) ASSERT_EQ(out[i], expect[i]) << round << " " << i;
    }
    for (Chain* s : {block.get(), block->StageAt(1)}) {
        EXPECT_EQ(s->lanePhases[0], s->phase);
        EXPECT_EQ(s->lanePhases[1], s->phase + s->phaseInc);
    }
    // In place gives the same.
    auto inPlace = MakeChain({0.5f, 0.25f}, {50, 20}, 4.0f, 0.2f, true);
    auto ref = MakeChain({0.5f, 0.25f}, {50, 20}, 4.0f, 0.2f, true);
    SampleBlock io = Noise<SampleBlock>(61), y(61);
    ref->Process(io, y);
    inPlace->Process(io, io);
    EXPECT_EQ(io, y);
}

TEST(IIRFilterAllpassNestedMod, LongerChainsAgreeAcrossWrappingForms) {
    // Power-of-two rings (four-lane Process) and exact-length rings (modulo ticks).
    auto pow2 = MakeChain({0.4f, 0.3f, 0.2f}, {71, 43, 19}, kExactRate, 0.25f, true);
    auto plain = MakeChain({0.4f, 0.3f, 0.2f}, {71, 43, 19}, kExactRate, 0.25f, false);
    const SampleBlock in = Noise<SampleBlock>(1500);
    EXPECT_LT(MaxAbsDiff(RunBlocks(*pow2, in, {64, 13}), RunBlocks(*plain, in, {64, 13})), 1e-6f);
}

TEST(IIRFilterAllpassNestedMod, SettersWalkTheChain) {
    auto c = MakeChain({0.5f, 0.3f}, {40, 17}, 2.0f, 0.25f, true);
    c->SetGain(0.9f, 2);  // past the end: nothing
    EXPECT_EQ(c->gain, 0.5f);
    EXPECT_EQ(c->StageAt(1)->gain, 0.3f);
    c->SetGain(0.7f, 1);
    EXPECT_EQ(c->StageAt(1)->gain, 0.7f);
    EXPECT_EQ(c->StageAt(1)->gainLanes[3], 0.7f);

    c->SetModulation(4.0f, 0.5f, 1);
    EXPECT_EQ(c->StageAt(1)->depthSamples, 9);  // ceil(17 * 0.5)
    EXPECT_FLOAT_EQ(c->StageAt(1)->phaseInc, 4.0f / 48000.0f);
    EXPECT_EQ(c->rate, 2.0f);

    SampleBlock out(64);
    c->Process(Noise<SampleBlock>(63), out, 63);
    const float innerPhase = c->StageAt(1)->phase;
    const int32_t outerLength = c->outputHistory.length;
    c->SetLevelDelay(30, 1);
    Chain* inner = c->StageAt(1);
    EXPECT_EQ(inner->delay, 30);
    EXPECT_EQ(inner->maxDelay, 30);
    EXPECT_EQ(inner->phase, inner->phaseOffset);
    EXPECT_EQ(inner->lanePhases[0], inner->phaseOffset);
    EXPECT_NE(inner->phase, innerPhase);
    EXPECT_EQ(inner->outputHistory.length, 128);  // ceil(30 * 0.5) + 30 + 64 + 5 = 114
    EXPECT_EQ(c->outputHistory.length, outerLength);
    EXPECT_EQ(c->delay, 40);
}

TEST(IIRFilterAllpassNestedMod, ModPhaseFollowsTheHostAndResetKeepsIt) {
    auto c = MakeChain({0.5f, 0.3f}, {40, 17}, 3.0f, 0.25f, true);
    c->SetModPhase(0.0);
    EXPECT_FLOAT_EQ(c->phase, c->phaseOffset);
    EXPECT_FLOAT_EQ(c->StageAt(1)->phase, c->StageAt(1)->phaseOffset);
    c->SetModPhase(16000.0);  // one period at 3 Hz
    EXPECT_NEAR(c->phase, c->phaseOffset, 1e-5f);
    c->SetModPhase(4000.0);  // a quarter period on
    EXPECT_NEAR(c->phase, c->phaseOffset + 0.25f, 1e-5f);
    EXPECT_NEAR(c->StageAt(1)->lanePhases[0], c->StageAt(1)->phaseOffset + 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(c->lanePhases[2], c->phase + 2 * c->phaseInc);

    SampleBlock out(64);
    c->Process(Noise<SampleBlock>(63), out, 63);
    c->quadState[2] = 1.0f;
    c->apStateY = 1.0f;
    const float phase = c->phase, inner = c->StageAt(1)->phase;
    c->Reset();
    EXPECT_EQ(c->phase, phase);
    EXPECT_EQ(c->StageAt(1)->phase, inner);
    EXPECT_EQ(c->quadState[2], 0.0f);
    EXPECT_EQ(c->apStateY, 0.0f);
    for (Chain* s : {c.get(), c->StageAt(1)})
        for (float v : s->outputHistory.samples) ASSERT_EQ(v, 0.0f);
    SampleBlock silence(16, 0.0f);
    c->Process(silence, out, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0.0f);
}

TEST(QuickDelayModIIR, TriangleTableGivesItsDelaySequence) {
    QuickDelayModIIR d(1, 8, 8, 4, 4);
    EXPECT_EQ(d.delayInt, (Int32Array{4, 8, 4, 0}));
    EXPECT_EQ(d.delayIntPlus1, (Int32Array{5, 9, 5, 1}));
    EXPECT_EQ(d.ring.length, 16);
    SampleBlock ramp(24);
    for (int i = 0; i < 24; ++i) ramp[i] = static_cast<float>(i + 1);
    const SampleBlock out = RunBlocks(d, ramp, {3});  // blocks of 3 cross the table's end
    for (int i = 0; i < 24; ++i) {
        const int v = d.delayInt[static_cast<size_t>(i % 4)];
        EXPECT_EQ(out[i], i >= v ? ramp[i - v] : 0.0f) << i;
    }
    EXPECT_EQ(d.position, 0);
    d.Reset();
    EXPECT_EQ(d.position, 0);
    for (float v : d.ring.samples) EXPECT_EQ(v, 0.0f);
}

TEST(QuickDelayModIIR, DepthZeroPassesAndConstantsStayConstant) {
    QuickDelayModIIR zero(5, 0, 0, 16, 100);
    const SampleBlock in = Noise<SampleBlock>(40);
    EXPECT_EQ(RunBlocks(zero, in, {16, 5}), in);

    QuickDelayModIIR sine(7, 12, 12, 16, 280);
    sine.waveform = 0;
    for (int k = 0; k < sine.tableLength; ++k) sine.ComputeEntry(k);
    SampleBlock dc(400, 0.5f);
    const SampleBlock out = RunBlocks(sine, dc, {16});
    for (int i = 13; i < 400; ++i) ASSERT_FLOAT_EQ(out[i], 0.5f) << i;
    EXPECT_EQ(sine.position, 400 % 280);
    // Raised sine, 40 entries per period: half depth at 0, full at 10, none at 30.
    EXPECT_EQ(sine.delayInt[0], 6);
    EXPECT_EQ(sine.delayInt[10], 12);
    EXPECT_EQ(sine.delayInt[30], 0);
}

TEST(QuickDelayModIIR, LongBlockEqualsShortBlocksInPlace) {
    QuickDelayModIIR a(3, 20, 20, 64, 256), b = a;
    const SampleBlock in = Noise<SampleBlock>(600);
    const SampleBlock ref = RunBlocks(a, in, {64});
    SampleBlock io = in;
    for (size_t p = 0; p < io.size(); p += 50) {
        SampleBlock part(io.begin() + static_cast<long>(p), io.begin() + static_cast<long>(p + 50));
        b.Process(part, part);
        std::copy(part.begin(), part.end(), io.begin() + static_cast<long>(p));
    }
    EXPECT_EQ(io, ref);
    EXPECT_EQ(a.position, 600 % 256);
}

// Every output is the table's interpolation of the input it names, bit for bit, whether the
// delay stands still over several samples or moves every sample, across the ends of the ring
// and the table.
TEST(QuickDelayModIIR, OutputsAreTheTablesInterpolationExactly) {
    struct Case {
        int32_t rate, depth, tableLength;
        std::vector<int> blocks;
    };
    for (const Case& c : {Case{1, 20, 4800, {64, 5}}, Case{7, 20, 97, {3, 64, 17}}, Case{31, 9, 101, {1, 64, 6}}}) {
        QuickDelayModIIR d(c.rate, c.depth, c.depth, 64, c.tableLength);
        d.waveform = 0;
        for (int k = 0; k < d.tableLength; ++k) d.ComputeEntry(k);
        const SampleBlock in = Noise<SampleBlock>(3000);
        const SampleBlock out = RunBlocks(d, in, c.blocks);
        auto x = [&](int t) { return t >= 0 ? in[static_cast<size_t>(t)] : 0.0f; };
        for (int t = 0; t < 3000; ++t) {
            const size_t k = static_cast<size_t>(t % c.tableLength);
            const float nearer = x(t - d.delayInt[k]), farther = x(t - d.delayIntPlus1[k]);
            ASSERT_EQ(out[static_cast<size_t>(t)], nearer + d.delayFrac[k] * (farther - nearer))
                << "rate " << c.rate << ", sample " << t;
        }
    }
}

TEST(QuickDelayModLockedIIR, SharedTablesGiveShiftedCurves) {
    QuickDelayModIIR source(7, 10, 10, 32, 480);
    auto tables = std::make_shared<DelayModTables>();
    tables->delayInt = source.delayInt;
    tables->delayIntPlus1 = source.delayIntPlus1;
    tables->delayFrac = source.delayFrac;

    auto prototype = std::make_unique<QuickDelayModLockedIIR>(tables, 64, 32);
    QuickDelayModLockedIIR a = *prototype, b = *prototype;
    prototype.reset();  // the copies keep the tables alive
    tables.reset();
    EXPECT_EQ(a.tables.use_count(), 2);
    EXPECT_EQ(a.tableLength, 480);
    b.position = 5;

    SampleBlock ramp(200);
    for (int i = 0; i < 200; ++i) ramp[i] = static_cast<float>(i);
    const SampleBlock ya = RunBlocks(a, ramp, {32});
    const SampleBlock yb = RunBlocks(b, ramp, {32, 7});
    for (int i = 20; i < 190; ++i) ASSERT_FLOAT_EQ(ya[i + 5] - 5.0f, yb[i]) << i;

    // Same tables, same output as the owning delay.
    QuickDelayModLockedIIR c = a;
    c.Reset();
    c.position = 0;
    QuickDelayModIIR own(7, 10, 10, 32, 480);
    const SampleBlock in = Noise<SampleBlock>(300);
    EXPECT_EQ(RunBlocks(c, in, {32}), RunBlocks(own, in, {32}));
}

TEST(QuickDelayModLockedIIR, WithoutTablesPassesThrough) {
    QuickDelayModLockedIIR d;
    const SampleBlock in = Noise<SampleBlock>(10);
    EXPECT_EQ(RunBlocks(d, in, {4}), in);
}

TEST(QuickAMIIR, TablesModulateAcrossBlocks) {
    QuickAMIIR unity;
    const SampleBlock in = Noise<SampleBlock>(20);
    EXPECT_EQ(RunBlocks(unity, in, {7}), in);

    QuickAMIIR flip(SampleBlock{1.0f, -1.0f});
    SampleBlock ones(9, 1.0f);
    EXPECT_EQ(RunBlocks(flip, ones, {3}), (SampleBlock{1, -1, 1, -1, 1, -1, 1, -1, 1}));
    EXPECT_EQ(flip.position, 1);
    flip.Reset();
    SampleBlock x{2.0f};
    flip.Process(x, x);  // continues where it was
    EXPECT_EQ(x[0], -2.0f);
}
