#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "dsp/BufferCircular.h"
#include "dsp/BufferCircularInterp.h"

using namespace orlune;

namespace {

SampleBlock Ramp(int n, float first = 1.0f) {
    SampleBlock b(static_cast<size_t>(n));
    std::iota(b.begin(), b.end(), first);
    return b;
}

std::vector<float> Contents(const BufferCircular<float>& r) { return {r.samples.begin(), r.samples.end()}; }

}  // namespace

TEST(BufferCircular, MaskIsNextPowerOfTwoMinusOne) {
    const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {5, 7}, {8, 7}, {9, 15}, {1024, 1023}, {0, -1}};
    for (auto [len, mask] : cases) EXPECT_EQ(BufferCircular<float>(len).mask, mask) << len;
    BufferCircular<float> empty;
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.mask, 0);
}

TEST(BufferCircular, OneLongWriteKeepsFirstLengthSamplesAndIndex) {
    BufferCircular<float> r(8);
    r.Write(Ramp(10), 10);
    EXPECT_EQ(Contents(r), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.writeIndex, 0);
}

TEST(BufferCircular, TwoWritesWrapAndReadLatestGivesNewestOldestFirst) {
    BufferCircular<float> r(8);
    r.Write(Ramp(5, 1), 5);
    r.Write(Ramp(5, 6), 5);
    EXPECT_EQ(Contents(r), (std::vector<float>{9, 10, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.writeIndex, 2);
    SampleBlock out(6, -1.0f);
    r.ReadLatest(out, 4);
    EXPECT_EQ(std::vector<float>(out.begin(), out.end()), (std::vector<float>{7, 8, 9, 10, -1, -1}));
}

// Latest hands out the newest samples in place only where ReadLatest would copy one run:
// after two writes of 5 into 8 (write index 2) and after writes that end at the ring's end.
TEST(BufferCircular, LatestInPlaceOnlyWhereTheNewestSamplesDoNotWrap) {
    BufferCircular<float> r(8);
    r.Write(Ramp(5, 1), 5);
    r.Write(Ramp(5, 6), 5);
    const float* run = r.Latest(2);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(std::vector<float>(run, run + 2), (std::vector<float>{9, 10}));
    for (int32_t n : {3, 4, 8, 9, 0}) EXPECT_EQ(r.Latest(n), nullptr) << n;  // wraps, too long, none

    BufferCircular<float> ended(8);
    ended.Write(Ramp(8, 1), 8);  // write index back at 0: the newest samples end the ring
    run = ended.Latest(3);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(std::vector<float>(run, run + 3), (std::vector<float>{6, 7, 8}));
    run = ended.Latest(8);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run, ended.samples.data());
}

TEST(BufferCircular, ResizeKeepsSamplesAndIndexWhereItFits) {
    BufferCircular<float> r(8);
    r.Write(Ramp(3), 3);  // index 3
    r.Resize(5);
    EXPECT_EQ(r.writeIndex, 3);
    EXPECT_EQ(r.mask, 7);
    EXPECT_EQ(Contents(r), (std::vector<float>{1, 2, 3, 0, 0}));
    r.Resize(2);
    EXPECT_EQ(r.writeIndex, 0);
    EXPECT_EQ(Contents(r), (std::vector<float>{1, 2}));
    r.Resize(4);
    EXPECT_EQ(Contents(r), (std::vector<float>{1, 2, 0, 0}));
    r.Resize(0);
    EXPECT_TRUE(r.samples.empty());
}

TEST(BufferCircular, ResizeKeepingRecentKeepsTheNewestSamplesAtTheirAge) {
    // Eleven samples 1..11 written into a ring of 8 (so it has wrapped): the newest are
    // 4..11. Each case reads what lies 1, 2, ... samples behind the write index afterwards.
    struct Case {
        int32_t length;
        std::vector<float> behind;  // 1 sample back, 2 samples back, ...
    };
    const Case cases[] = {
        {3, {11, 10, 9}},                            // shrunk: only the newest three
        {8, {11, 10, 9, 8, 7, 6, 5, 4}},             // the same length: unchanged
        {12, {11, 10, 9, 8, 7, 6, 5, 4, 0, 0, 0, 0}},  // grown: older than the old ring reads 0
        {0, {}},
    };
    for (const Case& c : cases) {
        BufferCircular<float> r(8);
        r.Write(Ramp(8, 1), 8);
        r.Write(Ramp(3, 9), 3);
        r.ResizeKeepingRecent(c.length);
        ASSERT_EQ(r.length, c.length);
        EXPECT_EQ(static_cast<int32_t>(r.samples.size()), c.length);
        EXPECT_EQ(r.mask, RingMask(c.length));
        std::vector<float> behind;
        for (int32_t k = 1; k <= c.length; ++k) behind.push_back(r.samples[static_cast<size_t>((r.writeIndex - k + c.length) % c.length)]);
        EXPECT_EQ(behind, c.behind) << "length " << c.length;
    }
}

TEST(BufferCircular, ClearKeepsWriteIndex) {
    BufferCircular<float> r(8);
    r.Write(Ramp(3), 3);
    r.Clear();
    EXPECT_EQ(r.writeIndex, 3);
    EXPECT_EQ(Contents(r), std::vector<float>(8, 0.0f));
}

TEST(BufferCircular, FourSampleAccessWrapsThroughMask) {
    BufferCircular<float> r(16);
    r.Write(Ramp(16, 0), 16);
    float q[4];
    r.Read4(14, q);
    EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{14, 15, 0, 1}));
    r.Read4(3, q);
    EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{3, 4, 5, 6}));
    const float w[4] = {-1, -2, -3, -4};
    r.WriteQuad(15, w);
    EXPECT_EQ(r.samples[15], -1);
    EXPECT_EQ(r.samples[0], -2);
    EXPECT_EQ(r.samples[2], -4);
    EXPECT_EQ(r.writeIndex, 0);
}

TEST(BufferCircular, AddAtOverlapsAndReturnsNextPosition) {
    BufferCircular<float> r(8);
    EXPECT_EQ(r.AddAt(5, 3, Ramp(3)), 0);  // ends exactly at the end
    EXPECT_EQ(r.AddAt(6, 4, Ramp(4)), 2);  // wraps
    EXPECT_EQ(Contents(r), (std::vector<float>{3, 4, 0, 0, 0, 1, 3, 5}));
    EXPECT_EQ(r.AddAt(2, 8, Ramp(8)), 2);  // whole ring
    EXPECT_EQ(r.writeIndex, 0);
}

TEST(BufferCircular, AddAtOfNothingTouchesNothing) {
    BufferCircular<float> r(8);
    EXPECT_EQ(r.AddAt(3, 0, SampleBlock{}), 3);
    EXPECT_EQ(Contents(r), std::vector<float>(8, 0.0f));
}

TEST(BufferCircularInterp, LengthIsPowerOfTwo) {
    EXPECT_EQ(BufferCircularInterp<float>(1000).length, 1024);
    EXPECT_EQ(BufferCircularInterp<float>(1000).mask, 1023);
    EXPECT_EQ(BufferCircularInterp<float>(1024).length, 1024);
    EXPECT_EQ(BufferCircularInterp<float>(0).length, 0);
}

class InterpRead : public ::testing::Test {
protected:
    // A ring of 64 whose sample at position i holds i; the write index sits at 40,
    // as if a block of 8 had just been written after 32 earlier samples.
    void SetUp() override {
        ring = BufferCircularInterp<float>(64);
        ring.Write(Ramp(64, 0), 64);
        ring.writeIndex = 40;
    }
    std::vector<float> ReadMode(int32_t n, int32_t newDelay, int32_t oldDelay, int32_t mode) {
        SampleBlock out(static_cast<size_t>(n), -7.0f);
        ring.Read(out, n, newDelay, oldDelay, mode);
        return {out.begin(), out.end()};
    }
    BufferCircularInterp<float> ring;
};

TEST_F(InterpRead, EqualDelaysGiveTheIntegerDelayInEveryGlidingMode) {
    const auto expected = ReadMode(8, 5, 5, 1);
    EXPECT_EQ(expected, (std::vector<float>{27, 28, 29, 30, 31, 32, 33, 34}));
    for (int mode : {2, 3, 4}) EXPECT_EQ(ReadMode(8, 5, 5, mode), expected) << mode;
    EXPECT_EQ(ReadMode(8, 5, 3, 1), expected);  // mode 1 ignores the old delay
}

TEST_F(InterpRead, ModeZeroReadsLatestAndUnknownModesWriteNothing) {
    EXPECT_EQ(ReadMode(4, 9, 3, 0), (std::vector<float>{36, 37, 38, 39}));
    EXPECT_EQ(ReadMode(4, 9, 3, 5), std::vector<float>(4, -7.0f));
    EXPECT_EQ(ReadMode(4, 9, 3, -1), std::vector<float>(4, -7.0f));
}

TEST_F(InterpRead, GlideAdvancesByStepAcrossTheBlock) {
    // oldDelay = newDelay + 1 and n = 4: step 1.25 from p0 = 40 - 4 - 3 = 33.
    const std::vector<float> expected{33.0f, 34.25f, 35.5f, 36.75f};
    for (int mode : {2, 3}) {
        const auto got = ReadMode(4, 2, 3, mode);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1e-5f) << "mode " << mode;
    }
}

TEST_F(InterpRead, DelayJumpLargerThanBlockReadsOneSampleSpan) {
    const auto got = ReadMode(4, 20, 2, 2);  // span 4 - 20 + 2 < 1: step 1/4 from p0 = 34
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], 34.0f + 0.25f * k, 1e-5f);
}

TEST(BufferCircularInterpWrap, LinearGlideAcrossRingEndContinuesAtZero) {
    BufferCircularInterp<float> ring(16);
    for (int i = 0; i < 16; ++i) ring.samples[static_cast<size_t>(i)] = static_cast<float>(i < 8 ? i + 16 : i);
    ring.writeIndex = 4;  // positions 14, 15, 0, 1, ... hold 14, 15, 16, 17, ...
    SampleBlock out(4);
    ring.Read(out, 4, 0, 2, 2);  // p0 = 4 + 32 - 4 - 2 = 14 (mod 16), step 1.5
    const float expected[] = {14.0f, 15.5f, 17.0f, 18.5f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)], expected[k], 1e-5f);
}

TEST(BufferCircularInterpWrap, LongLinearGlideEndingAtTheRingEndStaysInTheRing) {
    // 4096 float steps of 4055/4096 from 4136 overshoot the exact end (8190.01) by about
    // one sample: the last read falls between the ring's last sample and its first.
    BufferCircularInterp<float> ring(8192);
    std::fill(ring.samples.begin(), ring.samples.end(), 1.0f);
    ring.writeIndex = 50;  // p0 = 50 + 16384 - 4096 - 10 = 4136 (mod 8192)
    SampleBlock out(4096);
    ring.Read(out, 4096, 51, 10, 2);
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], 1.0f) << k;
}

TEST(BufferCircularInterpSinc, IntegerPositionReproducesTheSampleAndGlideInterpolatesSmoothSignal) {
    BufferCircularInterp<float> ring(256);
    for (int i = 0; i < 256; ++i) ring.samples[static_cast<size_t>(i)] = std::sin(0.05f * static_cast<float>(i));
    ring.writeIndex = 200;
    SampleBlock out(8);
    ring.Read(out, 8, 40, 48, 4);  // span 16, step 2: integer positions 144, 146, ...
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)], ring.samples[static_cast<size_t>(144 + 2 * k)], 1e-5f);
    ring.Read(out, 8, 44, 48, 4);  // step 1.5: fractional positions on a slow sine
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)], std::sin(0.05f * (144.0f + 1.5f * k)), 2e-3f);
}
