#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "dsp/BufferCircular.h"
#include "fdn/ModTap.h"

using namespace orlune;

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A ring of 64 samples of noise.
BufferCircular<float> NoiseRing(uint32_t seed) {
    BufferCircular<float> ring(64);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& s : ring.samples) s = u(rng);
    return ring;
}

// Offsets of four lanes: a slow sweep inside one sample, a sweep across a whole sample,
// far-apart offsets, whole offsets (f = 0) and a mix of both.
const Float4 kOffsets[] = {{3.10f, 3.20f, 3.30f, 3.40f}, {3.70f, 3.90f, 4.10f, 4.30f}, {0.25f, 9.5f, 2.0f, 30.75f},
                           {5.0f, 5.0f, 5.0f, 5.0f},     {5.0f, 5.5f, 6.0f, 6.0f},     {0.0f, 0.0f, 0.0f, 0.0f}};
// Read positions in the middle, at the ring's start (the older neighbour wraps) and near
// its end (the lanes wrap).
const int32_t kPositions[] = {31, 0, 3, 4, 61, 63};

}  // namespace

// The four-lane reads are the one-lane reads of each lane, bit for bit, whether they take
// the two runs of four or read one at a time.
TEST(ModTap, FourLaneLinearReadsAreTheOneLaneReads) {
    const BufferCircular<float> ring = NoiseRing(1);
    for (const Float4& m : kOffsets) {
        for (int32_t pos : kPositions) {
            const Float4 y = fdn::ReadTapLinear4(ring, pos, m);
            for (int32_t r = 0; r < 4; ++r) {
                EXPECT_TRUE(SameBits(y[r], fdn::ReadTapLinear(ring, (pos + r) & ring.mask, m[r]))) << pos << " " << r;
            }
        }
    }
}

// The group of four lines gives each line what its own allpass recursion through the four
// lanes gives, states included, bit for bit.
TEST(ModTap, AllpassGroupIsEachLinesOwnRecursion) {
    BufferCircular<float> rings[4] = {NoiseRing(2), NoiseRing(3), NoiseRing(4), NoiseRing(5)};
    const int32_t n = static_cast<int32_t>(std::size(kOffsets));
    for (int32_t start = 0; start < n; ++start) {
        for (int32_t pos : kPositions) {
            const int32_t readPos[4] = {pos, (pos + 17) & 63, (pos + 40) & 63, (pos + 62) & 63};
            Float4 m[4];
            for (int32_t r = 0; r < 4; ++r) m[r] = kOffsets[(start + r) % n];
            float state[4] = {0.5f, -0.25f, 0.0f, 1.0f}, expectState[4];
            std::memcpy(expectState, state, sizeof state);
            Float4 rows[4];
            fdn::ReadTapAllpassGroup4(rings, readPos, m, state, rows);
            for (int32_t r = 0; r < 4; ++r) {
                for (int32_t lane = 0; lane < 4; ++lane) {
                    const float want =
                        fdn::ReadTapAllpass(rings[r], (readPos[r] + lane) & 63, m[r][lane], expectState[r]);
                    EXPECT_TRUE(SameBits(rows[r][lane], want)) << start << " " << pos << " " << r << " " << lane;
                }
                EXPECT_TRUE(SameBits(state[r], expectState[r]));
            }
        }
    }
}
