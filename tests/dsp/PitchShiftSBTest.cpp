/*
 * Checks PitchShiftSB, built from a shift in hertz, a largest block length and a sample rate, by
 * streaming signals through it with the ToneProbe helpers. The tests check that every frequency
 * moves by the shift with the other sideband and the input tone removed, that the delay is fixed,
 * and that output does not depend on block grouping or in-place buffers. Further tests cover what
 * a shift change through SetShift does, and that Reset gives the output of a new shifter. Some
 * tests read the fields tableFilled, sinTable and cosTable directly to follow the table refresh
 * frame by frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/Signals.h"
#include "dsp/PitchShiftSB.h"
#include "dsp/ToneProbe.h"

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr double kRate = 48000.0;

// True when every sample in [from, to) is exactly 0; an empty range gives true, and both bounds
// must lie within x.
bool AllZero(const std::vector<float>& x, size_t from, size_t to) {
    return std::all_of(x.begin() + from, x.begin() + to, [](float v) { return v == 0.0f; });
}

}  // namespace

TEST(PitchShiftSB, MovesEveryComponentByTheShift) {
    struct Case {
        int shift;
        double wanted;
        double unwanted;
    };
    // The shift is added in hertz: 1000 Hz shifted by +100 lands at 1100 Hz with its mirror at 900
    // Hz. The -1000 case uses a 4000 Hz input, so it lands at 3000 Hz with the mirror at 5000 Hz.
    for (const Case c : {Case{100, 1100.0, 900.0}, Case{-100, 900.0, 1100.0}, Case{-1000, 3000.0, 5000.0}}) {
        SCOPED_TRACE(c.shift);
        const double f = c.shift == -1000 ? 4000.0 : 1000.0;
        PitchShiftSB ps(c.shift, 512, 48000);
        const auto out = Stream(ps, Sine(f, kRate, 16000, 0.5), 512);
        // The level is measured over samples 4096 to 12287, past the start-up delay; the 0.5
        // amplitude of the input must survive within 0.05.
        const double want = ToneLevel(out, 4096, 8192, c.wanted, kRate);
        const double other = ToneLevel(out, 4096, 8192, c.unwanted, kRate);
        const double orig = ToneLevel(out, 4096, 8192, f, kRate);
        EXPECT_NEAR(want, 0.5, 0.05);
        EXPECT_LT(other, 0.001 * want);  // the other sideband below -60 dB
        EXPECT_LT(orig, 0.001 * want);
    }
}

TEST(PitchShiftSB, ZeroShiftIsAPureDelayOfMaxBlockPlusHalfAFrame) {
    const auto in = Noise(9000);
    for (const int32_t blockSize : {256, 1024, 2000}) {
        SCOPED_TRACE(blockSize);
        PitchShiftSB ps(0, blockSize, 48000);
        // The expected delay is the larger of 1024 and the block length, plus 512. For example,
        // blocks of 256 give 1536 and blocks of 2000 give 2512.
        const size_t latency = static_cast<size_t>(std::max(1024, blockSize) + 512);
        const auto out = Stream(ps, in, blockSize);
        EXPECT_TRUE(AllZero(out, 0, latency));
        // Exact equality: with no shift each sample comes out unchanged, only delayed.
        for (size_t i = latency; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - latency]) << i;
    }
}

TEST(PitchShiftSB, OutputIsZeroForTheFirstMaxBlockSamples) {
    PitchShiftSB ps(100, 700, 48000);
    const auto out = Stream(ps, Noise(6000), 700);
    // Blocks of 700 are under 1024, so 1024 sets the silent start; the next 1024 samples must
    // already carry signal.
    EXPECT_TRUE(AllZero(out, 0, 1024));
    EXPECT_FALSE(AllZero(out, 1024, 1024 + 1024));
}

TEST(PitchShiftSB, BlockLengthDoesNotChangeTheOutputAndInPlaceWorks) {
    const auto in = Noise(8000);
    PitchShiftSB whole(150, 1024, 44100), single(150, 1024, 44100), ragged(150, 1024, 44100), inplace(150, 1024, 44100);
    const auto expected = Stream(whole, in, 1024);
    EXPECT_EQ(Stream(single, in, 1), expected);
    // Block lengths run from 1 to 1024 and never exceed the largest block; block 0 has 1 sample
    // and block 1 has 390.
    EXPECT_EQ(Stream(ragged, in, [](size_t b) { return static_cast<int32_t>(1 + (b * 389) % 1024); }), expected);
    std::vector<float> got;
    for (size_t pos = 0; pos < in.size(); pos += 300) {
        const size_t n = std::min<size_t>(300, in.size() - pos);
        SampleBlock buf(in.begin() + pos, in.begin() + pos + n);
        // The same buffer serves as both input and output.
        inplace.Process(buf, buf, static_cast<int32_t>(n));
        got.insert(got.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(got, expected);
}

TEST(PitchShiftSB, ShiftChangeIsHeardAtOnceAndRefreshesTheTablesFrameByFrame) {
    PitchShiftSB ps(100, 1024, 44100);
    const auto in = Sine(1000.0, 44100.0, 44100 * 2);
    const std::vector<float> first(in.begin(), in.begin() + 10240), second(in.begin() + 10240, in.end());
    Stream(ps, first, 1024);
    // A new value restarts the table refresh, which shows as tableFilled back at 0.
    ps.SetShift(200, false);
    EXPECT_EQ(ps.tableFilled, 0);
    ps.SetShift(200, false);  // the same value does not restart the refresh
    const auto out = Stream(ps, second, 1024);
    // What was already in the output ring (latency 1536) is still at 1100 Hz; the frames
    // after the change are at 1200 Hz, with no gap between.
    EXPECT_GT(ToneLevel(out, 0, 1024, 1100.0, 44100.0), 0.45);
    // The window from 2048 to 6143 lies after the 1536-sample delay has flushed the old output.
    EXPECT_GT(ToneLevel(out, 2048, 4096, 1200.0, 44100.0), 0.49);
    EXPECT_LT(ToneLevel(out, 2048, 4096, 1100.0, 44100.0), 0.001);
    // Each 256-sample stretch of the first 4096 outputs must peak above 0.4, so the switch leaves
    // no silent gap.
    for (size_t h = 0; h + 256 <= 4096; h += 256) {
        double peak = 0.0;
        for (size_t i = h; i < h + 256; ++i) peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
        EXPECT_GT(peak, 0.4) << h;
    }
    // 44 frames later both tables are those of a shifter built for 200 Hz.
    EXPECT_GE(ps.tableFilled, 44100);
    // After 78200 further samples, the refreshed tables must equal those a shifter built at 200 Hz
    // computes.
    const PitchShiftSB fresh(200, 1024, 44100);
    EXPECT_EQ(ps.sinTable, fresh.sinTable);
    EXPECT_EQ(ps.cosTable, fresh.cosTable);
}

// After Reset it sounds as a new one would, whatever it played before, also when Reset
// comes while a new shift's tables are still being refreshed.
TEST(PitchShiftSB, ResetMakesItSoundAsIfNew) {
    // With pendingShift set, SetShift comes mid-stream, so Reset arrives while the new shift's
    // tables are being refreshed.
    for (const bool pendingShift : {false, true}) {
        SCOPED_TRACE(pendingShift);
        PitchShiftSB ps(100, 512, 48000);
        Stream(ps, Noise(5000), 300);
        if (pendingShift) ps.SetShift(230, false);
        Stream(ps, Noise(3000), 300);
        ps.Reset();
        // Silence after Reset must give exact zeros, so no earlier input remains in any buffer.
        EXPECT_TRUE(AllZero(Stream(ps, std::vector<float>(5000, 0.0f), 512), 0, 5000));
        ps.Reset();
        // The comparison shifter uses 230 in the pending case: after Reset the shifter behaves as
        // one built with the newest shift.
        PitchShiftSB fresh(pendingShift ? 230 : 100, 512, 48000);
        const auto x = Noise(60000);
        EXPECT_EQ(Stream(ps, x, 512), Stream(fresh, x, 512));
    }
}
