#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dsp/RandomGenerator.h"
#include "fdn/FDNFrame.h"
#include "fdn/FDNLines.h"
#include "fdn/ModTap.h"
#include "fdn/ModTables.h"
#include "fdn/NetworkModulation.h"

using namespace orlune;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr NetworkModulation::Kind kRampGlide{NetworkModulation::kShortDepth, 1.0, true, true};
constexpr NetworkModulation::Kind kJumpStay{NetworkModulation::kLongDepth, 0.05, false, false};

// One block as a network runs it: n mod 4 samples singly, the rest four at a time. `seen`
// gets every sample's depth and phase.
void RunBlock(NetworkModulation& mod, int32_t n, const std::function<void(float depth, float phase)>& seen) {
    mod.BeginBlock(n);
    const int32_t head = n % 4;
    for (int32_t k = 0; k < head; ++k) {
        seen(mod.CurrentDepth(), mod.ModPhase());
        mod.Advance();
    }
    for (int32_t k = head; k < n; k += 4) {
        const Float4 d = mod.DepthLanes(), p = mod.PhaseLanes();
        for (int r = 0; r < 4; ++r) seen(d[r], p[r]);
        mod.AdvanceFour();
    }
    mod.EndBlock();
}

void RunBlock(NetworkModulation& mod, int32_t n) {
    RunBlock(mod, n, [](float, float) {});
}

}  // namespace

TEST(NetworkModulation, MaximumDepthAndRingMarginFollowTheSampleRate) {
    EXPECT_EQ(NetworkModulation(44100, kRampGlide, 0.0f, 1.0f).MaxDepth(), 440.0f);
    EXPECT_NEAR(NetworkModulation(48000, kRampGlide, 0.0f, 1.0f).MaxDepth(), 478.91f, 0.005f);
    EXPECT_EQ(NetworkModulation(44100, kJumpStay, 0.0f, 1.0f).MaxDepth(), 2205.0f);
    const float d48 = NetworkModulation(48000, kRampGlide, 0.0f, 0.5f).MaxDepth();
    // 478.91 counts as 479: 537 + 479 + 8 + 1024 = 2048 needs the next power of two.
    EXPECT_EQ(fdn::ModulatedLineLength(537, d48, 1024), 4096);
    EXPECT_EQ(fdn::ModulatedLineLength(536, d48, 1024), 2048);
    EXPECT_EQ(fdn::ModulatedLineLength(576, 440.0f, 1024), 4096);
    EXPECT_EQ(fdn::ModulatedLineLength(575, 440.0f, 1024), 2048);
    // The same margin sizes a line set.
    const FDNLines lines({536, 537}, 1024, fdn::ModulatedLineMargin(d48));
    EXPECT_EQ(lines.lines[0].length, 2048);
    EXPECT_EQ(lines.lines[1].length, 4096);
}

TEST(NetworkModulation, SweepDecayFloorHoldsOnlyDeepFastSweeps) {
    // The least low-frequency decay a sweep needs grows with its depth times the square of
    // its rate, the same at every sample rate. Only a deep sweep near 10 Hz needs more than
    // the longest decay (60 dB in 99 s) loses anyway; 5 Hz at full depth and the slow 50 ms
    // sweeps need nothing more.
    constexpr NetworkModulation::Kind kLongFast{NetworkModulation::kLongDepth, 1.0, true, true};
    const float longest = -60.0f / 99.0f;
    struct Case {
        NetworkModulation::Kind kind;
        float rate, depth;
        float floor;  // dB per second; 1: any value slower than the longest decay
    };
    for (const Case& c : {Case{kRampGlide, 10.0f, 1.0f, -4.2387f}, Case{kRampGlide, 10.0f, 0.8f, -3.2409f},
                          Case{kRampGlide, 7.0f, 1.0f, -1.6944f}, Case{kRampGlide, 5.0f, 1.0f, 1.0f},
                          Case{kRampGlide, 1.0f, 0.1f, 0.0f}, Case{kRampGlide, 0.0f, 1.0f, 0.0f},
                          Case{kLongFast, 0.1f, 1.0f, 0.0f}, Case{kJumpStay, 1.0f, 1.0f, 0.0f}}) {
        for (int32_t fs : {8000, 48000, 96000}) {
            const float floor = NetworkModulation(fs, c.kind, c.rate, c.depth).SweepDecayFloor();
            if (c.floor == 1.0f) {
                EXPECT_GT(floor, longest) << c.rate << " Hz at " << fs;
                EXPECT_LT(floor, 0.0f) << c.rate << " Hz at " << fs;
            } else {
                EXPECT_NEAR(floor, c.floor, 2e-3f) << c.rate << " Hz, depth " << c.depth << " at " << fs;
            }
        }
    }
    // A new rate or depth moves the floor at once (the depth's target, not its ramp).
    NetworkModulation mod(8000, kRampGlide, 1.0f, 0.1f);
    mod.Set(10.0f, 1.0f);
    EXPECT_NEAR(mod.SweepDecayFloor(), -4.2387f, 2e-3f);
    mod.Set(10.0f, 0.0f);
    EXPECT_EQ(mod.SweepDecayFloor(), 0.0f);
}

TEST(NetworkModulation, FlowDecayFloorHoldsTheLowBandThatSweepsFeed) {
    // A sweep of a few hertz, too slow to pump, still moves energy down the spectrum pass by
    // pass. Measured through the plug-in without this floor (the longest "Reverb Time",
    // standing mixing, 44.1 to 192 kHz, the slowest rate and room of 5, 11 and 23 m): how
    // many dB per second the band below 200 Hz fell short of 60 dB in 99 s as "Solarium"
    // (triangle taps) and "Twister" (table taps) swept it. The floor keeps at least that
    // much more; "Hedera"'s 50 ms sweep at its fastest and the default 10 % at 1 Hz keep
    // nothing more.
    constexpr NetworkModulation::Kind kTable{NetworkModulation::kShortDepth, 1.0, true, true, true};
    constexpr NetworkModulation::Kind kHedera{NetworkModulation::kLongDepth, 0.05, true, false};
    const float longest = -60.0f / 99.0f;
    struct Case {
        NetworkModulation::Kind kind;
        float rate, depth;
        float shortfall;  // dB per second; below 0: nothing beyond the longest decay
    };
    for (const Case& c : {Case{kRampGlide, 1.0f, 1.0f, 0.083f}, Case{kRampGlide, 2.0f, 0.5f, 0.085f},
                          Case{kRampGlide, 3.0f, 0.5f, 0.127f}, Case{kRampGlide, 2.0f, 1.0f, 0.135f},
                          Case{kRampGlide, 3.0f, 1.0f, 0.142f}, Case{kRampGlide, 5.0f, 0.5f, 0.130f},
                          Case{kTable, 3.0f, 1.0f, 0.103f}, Case{kTable, 4.0f, 1.0f, 0.112f},
                          Case{kRampGlide, 1.0f, 0.1f, -1.0f}, Case{kTable, 1.0f, 0.1f, -1.0f},
                          Case{kHedera, 1.0f, 1.0f, -1.0f}, Case{kRampGlide, 0.0f, 1.0f, -1.0f}}) {
        for (int32_t fs : {44100, 192000}) {
            const float floor = NetworkModulation(fs, c.kind, c.rate, c.depth).FlowDecayFloor();
            if (c.shortfall < 0.0f) {
                EXPECT_EQ(floor, 0.0f) << c.rate << " Hz, depth " << c.depth << " at " << fs;
            } else {
                EXPECT_LE(floor, longest - c.shortfall) << c.rate << " Hz, depth " << c.depth << " at " << fs;
                // A sweep's own pump floor (faster still at 10 Hz) is not this floor's.
                EXPECT_GE(floor, longest - 0.25f) << c.rate << " Hz, depth " << c.depth << " at " << fs;
            }
        }
    }
    // A new rate or depth moves the floor at once (the depth's target, not its ramp).
    NetworkModulation mod(48000, kRampGlide, 1.0f, 0.1f);
    mod.Set(3.0f, 1.0f);
    EXPECT_LE(mod.FlowDecayFloor(), longest - 0.142f);
    mod.Set(3.0f, 0.0f);
    EXPECT_EQ(mod.FlowDecayFloor(), 0.0f);
}

TEST(NetworkModulation, PhaseFromTheHostPositionIsTheRunningOscillatorsPhase) {
    struct Case {
        float rate;
        double pos;
        double expected;  // below 0: only the range is checked
        double tolerance;
    };
    const Case cases[] = {
        {0.25f, 44100.0, kTwoPi / 4.0, 1e-6},
        {1.0f, 44100.0, 6.2831850, 1e-7},  // just below 2 pi: the float increment is a little short
        {0.0f, 123456789.0, 0.0, 0.0},
        {3.0f, 0.0, 0.0, 0.0},
        {5.0f, 1e15, -1.0, 0.0},            // 1.1e11 cycles: past any 32-bit count
        {5.0f, 4.5e18, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        ModOscillator osc;
        osc.SetRate(c.rate, 44100);
        osc.SetPhaseFromPosition(c.pos);
        const float phase = osc.Phase();
        EXPECT_GE(phase, 0.0f) << c.rate << " " << c.pos;
        EXPECT_LT(phase, static_cast<float>(kTwoPi)) << c.rate << " " << c.pos;
        if (c.expected >= 0.0) {
            EXPECT_NEAR(phase, c.expected, c.tolerance) << c.rate << " " << c.pos;
        }
        // The end-of-block wrap leaves a phase already in range alone.
        osc.BeginBlock(44100, 1, true);
        osc.EndBlock();
        EXPECT_EQ(osc.Phase(), phase) << c.rate << " " << c.pos;
    }
    // A negative position lies that many samples before position 0: run on by as many, the
    // phase comes back to 0.
    NetworkModulation mod(44100, kRampGlide, 2.0f, 0.5f);
    mod.SetModPhase(-30000.0);
    EXPECT_GE(mod.ModPhase(), 0.0f);
    EXPECT_LT(mod.ModPhase(), static_cast<float>(kTwoPi));
    const double cycles = -2.0 * 30000.0 / 44100.0;
    EXPECT_NEAR(mod.ModPhase(), kTwoPi * (cycles - std::floor(cycles)), 1e-5);
    for (int block = 0; block < 30; ++block) RunBlock(mod, 1000);
    EXPECT_LT(std::fabs(std::remainder(static_cast<double>(mod.ModPhase()), kTwoPi)), 1e-6);
}

TEST(NetworkModulation, DepthRampClosesAQuarterSecondSlopeAndNeverOvershoots) {
    // Short blocks: the gap shrinks geometrically, 4n/fs of it per block.
    {
        NetworkModulation mod(44100, kRampGlide, 1.0f, 0.0f);
        mod.Set(1.0f, 1.0f);
        RunBlock(mod, 1024);
        EXPECT_NEAR(mod.CurrentDepth() / mod.TargetDepth(), 0.0929, 0.0005);
    }
    // Blocks longer than a quarter second close the whole gap within the block and stop there.
    struct Case {
        int32_t fs, block;
        float from, to;
    };
    const Case cases[] = {
        {8000, 4096, 1.0f, 0.0f}, {8000, 3000, 1.0f, 0.0f}, {16000, 8192, 1.0f, 0.0f},
        {8000, 4096, 0.1f, 1.0f}, {8000, 3000, 0.1f, 1.0f}, {16000, 8192, 0.1f, 1.0f},
        {8000, 2000, 1.0f, 0.0f}, {8000, 4097, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        NetworkModulation mod(c.fs, kRampGlide, 1.0f, c.from);
        const float lo = std::min(mod.CurrentDepth(), mod.MaxDepth() * c.to);
        const float hi = std::max(mod.CurrentDepth(), mod.MaxDepth() * c.to);
        mod.Set(1.0f, c.to);
        for (int block = 0; block < 4; ++block) {
            RunBlock(mod, c.block, [&](float depth, float) {
                ASSERT_GE(depth, lo);
                ASSERT_LE(depth, hi);
            });
            EXPECT_EQ(mod.CurrentDepth(), mod.TargetDepth()) << c.fs << " " << c.block << " " << block;
        }
    }
    // A class without a ramp takes a new depth at once.
    NetworkModulation jump(44100, kJumpStay, 1.0f, 0.2f);
    jump.Set(1.0f, 0.7f);
    EXPECT_EQ(jump.CurrentDepth(), jump.TargetDepth());
    EXPECT_EQ(jump.TargetDepth(), jump.MaxDepth() * 0.7f);
}

TEST(NetworkModulation, RateZeroGlidesThePhaseToExactlyZero) {
    struct Case {
        int32_t fs, block;
        float phase;
    };
    const Case cases[] = {{8000, 3000, 4.0f}, {8000, 4096, 6.0f}, {44100, 1024, 3.0f}, {48000, 7, 0.001f}};
    for (const Case& c : cases) {
        ModOscillator osc;
        osc.SetRate(0.0f, c.fs);
        osc.SetPhase(c.phase);
        float previous = c.phase;
        int blocks = 0;
        while (osc.Phase() != 0.0f && blocks < 100000) {
            osc.BeginBlock(c.fs, c.block, true);
            for (int32_t k = 0; k < c.block; ++k) {
                osc.Advance();
                ASSERT_GE(osc.Phase(), 0.0f);  // draws back, never through 0
            }
            osc.EndBlock();
            ASSERT_LE(osc.Phase(), previous);
            previous = osc.Phase();
            ++blocks;
        }
        EXPECT_EQ(osc.Phase(), 0.0f) << c.fs << " " << c.block;
        if (4 * c.block >= c.fs) {
            EXPECT_EQ(blocks, 1);
        }
        for (int block = 0; block < 3; ++block) {  // and stays there
            osc.BeginBlock(c.fs, c.block, true);
            osc.Advance();
            osc.EndBlock();
            EXPECT_EQ(osc.Phase(), 0.0f);
        }
    }
    // Without a glide the phase stays where it is.
    NetworkModulation stay(8000, kJumpStay, 0.0f, 1.0f);
    stay.SetModPhase(0.0);
    ModOscillator still;
    still.SetPhase(2.5f);
    still.BeginBlock(8000, 3000, false);
    for (int k = 0; k < 3000; ++k) still.Advance();
    still.EndBlock();
    EXPECT_EQ(still.Phase(), 2.5f);
}

// A rate set to 0 glides the phase back to 0 (a float phase); a rate set again afterwards
// runs it on from there counted per sample again, as after a lock: a minute at 0.37 Hz
// (48000 Hz) later it stands at k increments (mod 2 pi) for the k samples since the glide
// ended, within 1e-6 rad, alike bit for bit in blocks of 512 and of 64. Left on the float phase it
// would drift by about 1e-2 rad a minute, and differently in each blocking.
TEST(NetworkModulation, AfterAGlideTheRateRunsOnCountedPerSample) {
    constexpr int32_t kRate = 48000;
    constexpr float kHz = 0.37f;
    float ends[2] = {};
    const int32_t blocks[2] = {512, 64};
    for (int b = 0; b < 2; ++b) {
        NetworkModulation mod(kRate, kRampGlide, kHz, 0.5f);
        for (int32_t done = 0; done < kRate; done += blocks[b]) RunBlock(mod, blocks[b]);
        ASSERT_GT(mod.ModPhase(), 1.0f);
        mod.Set(0.0f, 0.5f);
        for (int guard = 0; mod.ModPhase() != 0.0f && guard < 100000; ++guard) RunBlock(mod, blocks[b]);
        ASSERT_EQ(mod.ModPhase(), 0.0f);
        mod.Set(kHz, 0.5f);
        const int64_t samples = 60 * int64_t{kRate};
        for (int64_t done = 0; done < samples; done += blocks[b]) RunBlock(mod, blocks[b]);
        const double radians = static_cast<double>(samples) * static_cast<double>(mod.ModIncrement());
        EXPECT_NEAR(mod.ModPhase(), radians - kTwoPi * std::floor(radians / kTwoPi), 1e-6) << "blocks of " << blocks[b];
        ends[b] = mod.ModPhase();
    }
    EXPECT_EQ(ends[0], ends[1]);
}

TEST(NetworkModulation, TablesAndTheirIndexRules) {
    const ModTables& t = ModTables::Get();
    EXPECT_EQ(&t, &ModTables::Get());  // one shared set
    EXPECT_EQ(t.Unipolar(0), 0.5f);
    EXPECT_EQ(t.Unipolar(8192), 1.0f);
    EXPECT_EQ(t.Unipolar(24576), 0.0f);
    EXPECT_EQ(t.Sine(8192), 1.0f);
    EXPECT_EQ(t.Cosine(0), 1.0f);
    EXPECT_EQ(t.Cosine(16384), -1.0f);
    struct Case {
        float theta;
        int32_t index;
    };
    const Case angles[] = {
        {0.0f, 0}, {static_cast<float>(kTwoPi / 4.0), 8192}, {static_cast<float>(kTwoPi), 0},
        {static_cast<float>(-kTwoPi / 4.0), 24576}, {-1e-5f, 0}, {static_cast<float>(kTwoPi * 7.0 / 8.0), 28672},
    };
    for (const Case& c : angles) EXPECT_EQ(ModTables::AngleIndex(c.theta), c.index) << c.theta;
    for (float huge : {1e30f, -1e30f, 3e9f}) {
        const int32_t i = ModTables::AngleIndex(huge);
        EXPECT_TRUE(i >= 0 && i < ModTables::kSize) << huge;
    }
    // Tap oscillator: rounded to the nearest entry, line offsets in whole entries.
    EXPECT_EQ(ModTables::TapIndex(0.0f, 512), 512);
    EXPECT_EQ(ModTables::TapIndex(static_cast<float>(kTwoPi / 4.0), 512 * 63), (8192 + 512 * 63) & 32767);
    EXPECT_FLOAT_EQ(NetworkModulation::TriangleShape(0.0f, 16, 64), 1.0f);
    EXPECT_FLOAT_EQ(NetworkModulation::TriangleShape(0.0f, 48, 64), 0.0f);
    // Table shapes of all lines: line i at TapIndex(phase, 512 i), also for the negative
    // phases a negative host position leaves until the next wrap.
    const float half = static_cast<float>(-0.5 / ModTables::kEntriesPerRadian);
    const Float4 lanes = {0.1f, 1.7f, 3.3f, 6.2f}, negative = {-0.1f, half, 2.0f, -3.0f};
    for (const Float4& ph : {lanes, negative}) {
        Float4 shapes4[64];
        NetworkModulation::TableShapes4(t, ph, 64, shapes4);
        for (int r = 0; r < 4; ++r) {
            float shapes[64];
            NetworkModulation::TableShapes(t, ph[r], 64, shapes);
            for (int32_t i = 0; i < 64; ++i) {
                ASSERT_EQ(shapes[i], t.Unipolar(ModTables::TapIndex(ph[r], 512 * i))) << ph[r] << " " << i;
                ASSERT_EQ(shapes4[i][r], shapes[i]) << ph[r] << " " << i;
            }
            EXPECT_EQ(NetworkModulation::TriangleShape4(ph, 5, 16)[r], NetworkModulation::TriangleShape(ph[r], 5, 16));
        }
    }
    float shapes[64];
    NetworkModulation::TableShapes(t, 0.0f, 64, shapes);
    EXPECT_EQ(shapes[16], 1.0f);  // a quarter cycle ahead
    EXPECT_EQ(shapes[48], 0.0f);
}

TEST(NetworkModulation, TapReadersDelayBySamplesAndFractions) {
    // A slow sine in a ring: a tap m samples back must return the sine m samples earlier.
    BufferCircular<float> line(256);
    const double w = 0.01;
    for (int32_t k = 0; k < 200; ++k) line.samples[static_cast<size_t>(k)] = static_cast<float>(std::sin(w * k));
    const int32_t readPos = 150;  // its sample is sin(150 w)
    for (float m : {0.0f, 3.0f, 2.25f, 7.5f, 11.75f}) {
        const double expected = std::sin(w * (150.0 - m));
        EXPECT_NEAR(fdn::ReadTapLinear(line, readPos, m), expected, 2e-5) << m;
        // The allpass settles into its phase delay after a few samples at a fixed fraction.
        float state = 0.0f, tap = 0.0f;
        for (int32_t k = -40; k <= 0; ++k) tap = fdn::ReadTapAllpass(line, readPos + k, m, state);
        EXPECT_NEAR(tap, expected, 2e-4) << m;
        if (m == std::trunc(m)) {
            EXPECT_EQ(tap, line.samples[static_cast<size_t>(readPos - static_cast<int32_t>(m))]);
        }
        // Four lanes: lane r reads at readPos + r with its own offset.
        const Float4 ms = {m, m + 0.5f, m, m + 1.0f};
        const Float4 lin = fdn::ReadTapLinear4(line, readPos, ms);
        float s4 = 0.0f, s1 = 0.0f;
        const Float4 ap = fdn::ReadTapAllpass4(line, readPos, ms, s4);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(lin[r], fdn::ReadTapLinear(line, readPos + r, ms[r]));
            EXPECT_EQ(ap[r], fdn::ReadTapAllpass(line, readPos + r, ms[r], s1));
        }
        EXPECT_EQ(s4, s1);
    }
}

TEST(NetworkModulation, AllpassTapOfASilencedLineReturnsToExactSilence) {
    // One line at 48000 Hz, depth 0.1 swept through noise, then 0 (reached after ~6 s of
    // ramp), then silence: once
    // the silence has passed the tap, the tap reads exactly 0 (no ringing at Nyquist).
    const int32_t fs = 48000, block = 512, delay = 1000;
    NetworkModulation mod(fs, kRampGlide, 3.0f, 0.1f);
    BufferCircular<float> line(fdn::ModulatedLineLength(delay, mod.MaxDepth(), block));
    RandomGenerator noise(5);
    float state = 0.0f, lastTap = 0.0f;
    double lateEnergy = 0.0;
    const int32_t blocks = 8 * fs / block;
    for (int32_t b = 0; b < blocks; ++b) {
        if (b == fs / block / 2) mod.Set(3.0f, 0.0f);  // after 0.5 s
        const bool silent = b >= 7 * fs / block;       // from 7 s on, once the depth is 0
        if (silent) {
            EXPECT_EQ(mod.CurrentDepth(), 0.0f);
        }
        mod.BeginBlock(block);
        for (int32_t k = 0; k < block; ++k) {
            const float m = NetworkModulation::TriangleShape(mod.ModPhase(), 0, 1) * mod.CurrentDepth();
            lastTap = fdn::ReadTapAllpass(line, (line.writeIndex - delay) & line.mask, m, state);
            line.samples[static_cast<size_t>(line.writeIndex)] = silent ? 0.0f : static_cast<float>(noise.Next()) / 16384.0f - 1.0f;
            line.writeIndex = (line.writeIndex + 1) & line.mask;
            mod.Advance();
            if (b >= 15 * fs / block / 2) lateEnergy += static_cast<double>(lastTap) * lastTap;
        }
        mod.EndBlock();
    }
    EXPECT_EQ(lateEnergy, 0.0);
    EXPECT_EQ(lastTap, 0.0f);
    EXPECT_EQ(state, 0.0f);
}
