/*
 * Checks PitchShiftSOLA, built from a frequency ratio, a largest block length and a sample rate,
 * on sines placed exactly at the centres of 4096-point bins. The tests check that a tone moves by
 * the ratio and that bins moved past the top are dropped. They also check that ratios close to 1
 * give silence, and that the delay equals maxBlock whatever the block length. Further tests cover
 * Reset, SetRatio and an impulse spread over several frames. The last test reads the public
 * spectra magnitude, phaseAdvance, synthMagnitude and synthFrequency, and compares the moved bins
 * against a simple loop bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/PitchShiftSOLA.h"
#include "dsp/ToneProbe.h"

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr double kRate = 48000.0;
// The bin spacing of a 4096-sample frame at 48 kHz; bin 64 is 750 Hz.
constexpr double kBinHz = kRate / 4096.0;  // 11.71875 Hz

bool AllZero(const std::vector<float>& x, size_t from, size_t to) {
    return std::all_of(x.begin() + from, x.begin() + to, [](float v) { return v == 0.0f; });
}

// Largest absolute sample in [from, to); an empty range gives 0.
double Peak(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0.0;
    for (size_t i = from; i < to; ++i) p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

}  // namespace

TEST(PitchShiftSOLA, MovesABinCentredSineByTheRatio) {
    struct Case {
        float ratio;
        int bin;
        int targetBin;
    };
    // Ratio 2 moves bin 64 (750 Hz) to bin 128 (1500 Hz); ratio 1.5 moves bin 64 to bin 96 (1125
    // Hz).
    for (const Case c : {Case{2.0f, 64, 128}, Case{0.5f, 128, 64}, Case{1.5f, 64, 96}}) {
        SCOPED_TRACE(c.ratio);
        PitchShiftSOLA ps(c.ratio, 512, 48000);
        const auto out = Stream(ps, Sine(c.bin * kBinHz, kRate, 20000, 0.5), 512);
        // Past the latency and the first frames' build-up.
        const double moved = ToneLevel(out, 12000, 8000, c.targetBin * kBinHz, kRate);
        const double left = ToneLevel(out, 12000, 8000, c.bin * kBinHz, kRate);
        EXPECT_GT(moved, 0.25);
        EXPECT_LT(left, 0.01 * moved);
    }
}

TEST(PitchShiftSOLA, TopOfTheSpectrumIsDroppedNotFolded) {
    PitchShiftSOLA ps(2.0f, 512, 48000);
    // Bin 1500 (about 17578 Hz) doubled goes to bin 3000, past the 24 kHz top at bin 2048. The
    // output must stay under 1e-4, so nothing is reflected back down.
    const auto out = Stream(ps, Sine(1500 * kBinHz, kRate, 16000, 0.5), 512);
    EXPECT_LT(Peak(out, 0, out.size()), 1e-4);
}

TEST(PitchShiftSOLA, RatiosWithinOnePercentOfUnityAreSilent) {
    const auto in = Sine(64 * kBinHz, kRate, 14000, 0.5);
    struct Case {
        float ratio;
        bool silent;
    };
    // A tenth of a semitone is a ratio of about 1.0058 and must give silence; two tenths is about
    // 1.0116 and must give sound.
    for (const Case c : {Case{1.0f, true}, Case{std::exp2(0.1f / 12.0f), true}, Case{std::exp2(-0.1f / 12.0f), true},
                         Case{std::exp2(0.2f / 12.0f), false}, Case{std::exp2(-0.2f / 12.0f), false}}) {
        SCOPED_TRACE(c.ratio);
        PitchShiftSOLA ps(c.ratio, 512, 48000);
        const auto out = Stream(ps, in, 512);
        if (c.silent) {
            // Silent means exact zeros, not merely quiet.
            EXPECT_TRUE(AllZero(out, 0, out.size()));
        } else {
            // Measured from sample 8192, after the 4096-sample delay.
            EXPECT_GT(Peak(out, 8192, out.size()), 0.1);
        }
    }
}

TEST(PitchShiftSOLA, LatencyIsExactlyMaxBlockWhateverTheBlockSize) {
    const auto in = Sine(64 * kBinHz, kRate, 24000, 0.5);
    PitchShiftSOLA small(2.0f, 256, 48000), large(2.0f, 6000, 48000);
    // In these two cases maxBlock is the larger of 4096 and the block length: 256 gives 4096, and
    // 6000 stays 6000.
    ASSERT_EQ(small.maxBlock, 4096);
    ASSERT_EQ(large.maxBlock, 6000);
    const auto a = Stream(small, in, 256);
    const auto b = Stream(large, in, 6000);
    EXPECT_TRUE(AllZero(a, 0, 4096));
    EXPECT_GT(Peak(a, 4096, 4096 + 512), 0.0);  // the first hop (its first sample is windowed to 0)
    EXPECT_TRUE(AllZero(b, 0, 6000));
    EXPECT_GT(Peak(b, 6000, 6000 + 512), 0.0);
    // The same stream, only later by the difference of the two latencies.
    for (size_t i = 6000; i < b.size(); ++i) ASSERT_EQ(b[i], a[i - (6000 - 4096)]) << i;
}

TEST(PitchShiftSOLA, BlockLengthDoesNotChangeTheOutputAndInPlaceWorks) {
    const auto in = Sine(80 * kBinHz, kRate, 12000, 0.7);
    PitchShiftSOLA whole(1.5f, 4096, 48000), single(1.5f, 4096, 48000), ragged(1.5f, 4096, 48000);
    const auto expected = Stream(whole, in, 4096);
    EXPECT_EQ(Stream(single, in, 1), expected);
    // Block lengths run from 1 to 4096; block 0 has 1 sample and block 1 has 978.
    EXPECT_EQ(Stream(ragged, in, [](size_t b) { return static_cast<int32_t>(1 + (b * 977) % 4096); }), expected);

    PitchShiftSOLA inplace(1.5f, 4096, 48000);
    std::vector<float> got;
    for (size_t pos = 0; pos < in.size(); pos += 1000) {
        const size_t n = std::min<size_t>(1000, in.size() - pos);
        SampleBlock buf(in.begin() + pos, in.begin() + pos + n);
        // Each 1000-sample buffer is both input and output; 12000 samples make exactly 12 blocks.
        inplace.Process(buf, buf, static_cast<int32_t>(n));
        got.insert(got.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(got, expected);
}

// After Reset it sounds as a new one would, whatever it played before.
TEST(PitchShiftSOLA, ResetMakesItSoundAsIfNew) {
    PitchShiftSOLA ps(2.0f, 512, 48000);
    Stream(ps, Sine(64 * kBinHz, kRate, 10000, 0.5), 500);
    ps.Reset();
    // After Reset, silence must give exact zeros, so no earlier frame remains.
    const auto out = Stream(ps, std::vector<float>(10000, 0.0f), 500);
    EXPECT_TRUE(AllZero(out, 0, out.size()));
    ps.Reset();
    PitchShiftSOLA fresh(2.0f, 512, 48000);
    const auto x = Sine(64 * kBinHz, kRate, 20000, 0.5);
    const auto again = Stream(ps, x, 500);
    EXPECT_EQ(again, Stream(fresh, x, 500));
    // Checks that the copy after Reset really shifts: bin 64 doubled reads at bin 128.
    EXPECT_GT(ToneLevel(again, 12000, 8000, 128 * kBinHz, kRate), 0.25);
}

TEST(PitchShiftSOLA, RatioChangeRestartsPhasesAndKeepsTheOutputFlowing) {
    PitchShiftSOLA ps(2.0f, 512, 48000);
    const auto in = Sine(64 * kBinHz, kRate, 40000, 0.5);
    std::vector<float> first(in.begin(), in.begin() + 16384), second(in.begin() + 16384, in.end());
    const auto a = Stream(ps, first, 512);
    // A new ratio zeroes both phase arrays, so phase from the old ratio does not carry into the
    // new one.
    ps.SetRatio(0.5f);
    EXPECT_TRUE(std::all_of(ps.sumPhase.begin(), ps.sumPhase.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(ps.lastPhase.begin(), ps.lastPhase.end(), [](float v) { return v == 0.0f; }));
    const auto b = Stream(ps, second, 512);
    // No hop of silence across the change.
    for (size_t h = 0; h + 512 <= 8192; h += 512) EXPECT_GT(Peak(b, h, h + 512), 0.05) << h;
    // After the change, bin 64 halved lands at bin 32 (375 Hz); before it, stream a showed bin
    // 128.
    EXPECT_GT(ToneLevel(b, 14000, 8000, 32 * kBinHz, kRate), 0.25);
    EXPECT_GT(ToneLevel(a, 8192, 8192, 128 * kBinHz, kRate), 0.25);
}

// An impulse lies in eight successive frames, from its newest hop to its oldest; each of
// them is transformed, so the output spreads over 4096 + 7 x 512 samples, not one frame.
TEST(PitchShiftSOLA, EveryFrameHoldingASoundIsTransformedWhereverTheSoundLies) {
    PitchShiftSOLA ps(2.0f, 512, 48000);
    std::vector<float> in(24000, 0.0f);
    // A single impulse at sample 6000 in 24000 samples of silence.
    in[6000] = 0.5f;
    const auto out = Stream(ps, in, 512);
    size_t first = out.size(), last = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > 1e-7f) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last);
    // One frame spans only 4096 samples, so a spread above 7000 requires several frames to carry
    // the impulse.
    EXPECT_GT(last - first, 7000u);
}

// What it played before a Reset leaves no trace in which frames count as silent.
TEST(PitchShiftSOLA, AfterResetSilentFramesAreSkippedAsInANewOne) {
    // Both shifters get the same input; only used has played a tone before Reset.
    PitchShiftSOLA used(1.5f, 512, 48000), fresh(1.5f, 512, 48000);
    Stream(used, Sine(64 * kBinHz, kRate, 9000, 0.5), 512);
    used.Reset();
    std::vector<float> x(6000, 0.0f);
    const auto tone = Sine(80 * kBinHz, kRate, 12000, 0.5);
    x.insert(x.end(), tone.begin(), tone.end());
    // Input is 6000 zeros then a 12000-sample tone; both shifters must treat the silent frames the
    // same way.
    EXPECT_EQ(Stream(used, x, 512), Stream(fresh, x, 512));
}

// The moved bins of a noise frame, for transpositions down, up, to nothing and backwards,
// match adding each bin into its target in turn (the plain loop), bit for bit.
TEST(PitchShiftSOLA, MovedBinsMatchThePlainLoopAtEveryRatio) {
    std::vector<float> noise(8192);
    uint32_t state = 1;
    for (float& v : noise) {
        // A linear congruential generator, so the noise is the same on every run. The top 24 bits
        // are scaled to [−0.5, 0.5).
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    // Ratio 0 sends every bin to bin 0; negative and NaN ratios give targets that the range check
    // below rejects, since comparisons with NaN are false.
    for (const float ratio : {0.5f, 0.7071f, 1.0f, 1.4983f, 2.0f, 3.3f, 0.0f, -0.5f, std::nanf("")}) {
        SCOPED_TRACE(ratio);
        PitchShiftSOLA ps(ratio, 512, 48000);
        Stream(ps, noise, 512);
        const int32_t n = PitchShiftSOLA::kBinCount;
        std::vector<float> magnitude(n, 0.0f), frequency(n, 0.0f);
        for (int32_t k = 0; k < n; ++k) {
            // Adding 0.5 and then truncating rounds a non-negative target to the nearest bin; for
            // example, k = 3 at ratio 0.5 gives 2.0, which is bin 2.
            const float target = static_cast<float>(k) * ratio + 0.5f;
            if (!(target >= 0.0f && target < static_cast<float>(n))) continue;
            const auto j = static_cast<size_t>(target);
            // Magnitudes landing on the same bin add up, while the frequency is overwritten, so
            // the last source bin wins.
            magnitude[j] += ps.magnitude[k];
            frequency[j] = ps.phaseAdvance[k] * ratio;
        }
        // memcmp compares the raw bits, so it also tells −0 from +0.
        EXPECT_EQ(std::memcmp(magnitude.data(), ps.synthMagnitude.data(), n * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(frequency.data(), ps.synthFrequency.data(), n * sizeof(float)), 0);
    }
}
