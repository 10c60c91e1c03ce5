#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp/Float4.h"
#include "fdn/Mixing.h"

using namespace orlune;

namespace {

// Column k of a mixing applied to unit vectors, as a dense matrix M[r][k].
template <class Mix>
std::vector<std::vector<float>> Columns(int32_t n, Mix mix) {
    std::vector<std::vector<float>> m(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n)));
    for (int32_t k = 0; k < n; ++k) {
        std::vector<float> v(static_cast<size_t>(n), 0.0f);
        v[static_cast<size_t>(k)] = 1.0f;
        const std::vector<float> r = mix(v);
        for (int32_t i = 0; i < n; ++i) m[static_cast<size_t>(i)][static_cast<size_t>(k)] = r[static_cast<size_t>(i)];
    }
    return m;
}

std::vector<float> Kron(std::vector<float> v) {
    std::vector<float> b(v.size());
    const int32_t n = static_cast<int32_t>(v.size());
    const int32_t stages = std::countr_zero(static_cast<uint32_t>(n)) / 2;
    const float* r = fdn::KroneckerHouseholder(v.data(), b.data(), n, stages);
    return {r, r + n};
}

std::vector<float> Hadamard(std::vector<float> v) {
    std::vector<float> b(v.size());
    const int32_t n = static_cast<int32_t>(v.size());
    const float* r = fdn::Hadamard(v.data(), b.data(), n);
    return {r, r + n};
}

}  // namespace

// Entry (r, k) of the Kronecker power of H4 = I - J/2 is the product over base-4 digits of
// +1/2 where the digits agree and -1/2 where they differ.
TEST(Mixing, KroneckerHouseholderIsThePowerOfTheFourPointReflection) {
    for (int32_t n : {4, 16, 64, 256}) {
        const auto m = Columns(n, Kron);
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t k = 0; k < n; ++k) {
                float expected = 1.0f;
                for (int32_t a = r, b = k, left = n; left > 1; a /= 4, b /= 4, left /= 4) expected *= (a % 4 == b % 4) ? 0.5f : -0.5f;
                ASSERT_FLOAT_EQ(m[static_cast<size_t>(r)][static_cast<size_t>(k)], expected) << n << " " << r << " " << k;
            }
        }
    }
}

TEST(Mixing, HouseholderReflectsAndHadamardStagesGiveTheNaturalOrder) {
    // I - (2/n) J: the diagonal 1 - 2/n, everything else -2/n.
    std::vector<float> v = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    fdn::Householder(v.data(), 5, 2.0f / 5.0f);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[3], -0.4f);
    // Natural (Sylvester) order: H[r][k] = (-1)^popcount(r AND k).
    const auto h = Columns(64, Hadamard);
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t k = 0; k < 64; ++k) ASSERT_EQ(h[r][k], std::popcount(r & k) % 2 ? -1.0f : 1.0f) << r << " " << k;
}

TEST(Mixing, RotationStagesKeepEnergyAndFourLaneRowsMatchScalarRows) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    std::vector<float> v(16), w(16);
    std::vector<Float4> v4(16), w4(16);
    for (int32_t i = 0; i < 16; ++i) {
        v[static_cast<size_t>(i)] = std::sin(1.7f * static_cast<float>(i) + 0.2f);
        v4[static_cast<size_t>(i)] = Float4{v[static_cast<size_t>(i)], 1.0f, -2.0f, 0.5f};
    }
    double before = 0, after = 0;
    for (float x : v) before += static_cast<double>(x) * x;
    fdn::RotationStage(v.data(), w.data(), 16, c, s);
    fdn::RotationStage(v4.data(), w4.data(), 16, SplatFloat4(c), SplatFloat4(s));
    for (float x : w) after += static_cast<double>(x) * x;
    EXPECT_NEAR(after, before, 1e-5 * before);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(w4[i][0], w[i]) << i;
    // Pairs go to the two halves: (v0, v1) -> w[0], w[8].
    EXPECT_FLOAT_EQ(w[0], c * v[0] - s * v[1]);
    EXPECT_FLOAT_EQ(w[8], s * v[0] + c * v[1]);
}

TEST(Mixing, KroneckerStagesOfAReflectionAboutAnyUnitVector) {
    // About (1/2, 1/2, 1/2, 1/2) the reflection is the fixed 4-point Householder.
    const auto about = [](float u0, float u1, float u2, float u3) {
        return [=](std::vector<float> v) {
            std::vector<float> b(v.size());
            const float* r = fdn::KroneckerStages(v.data(), b.data(), 64, 3, [&](float& a, float& c, float& d, float& e) {
                fdn::Reflect4(a, c, d, e, u0, u1, u2, u3);
            });
            return std::vector<float>(r, r + 64);
        };
    };
    const auto half = Columns(64, about(0.5f, 0.5f, 0.5f, 0.5f)), kron = Columns(64, Kron);
    for (size_t r = 0; r < 64; ++r)
        for (size_t k = 0; k < 64; ++k) ASSERT_FLOAT_EQ(half[r][k], kron[r][k]) << r << " " << k;
    // About (0, 1, 0, 0) it only negates digit 1: row i changes sign once per base-4 digit 1.
    const auto flip = Columns(64, about(0.0f, 1.0f, 0.0f, 0.0f));
    for (int32_t r = 0; r < 64; ++r) {
        const int32_t ones = (r % 4 == 1) + (r / 4 % 4 == 1) + (r / 16 == 1);
        for (int32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(flip[static_cast<size_t>(r)][static_cast<size_t>(k)], r == k ? (ones % 2 ? -1.0f : 1.0f) : 0.0f);
        }
    }
    // Four lanes with a vector each give what each vector gives alone.
    const Float4 u0 = {0.5f, 0.0f, 0.6f, 0.0f}, u1 = {0.5f, 1.0f, 0.0f, 0.0f}, u2 = {0.5f, 0.0f, 0.8f, 0.0f},
                 u3 = {0.5f, 0.0f, 0.0f, 1.0f};
    Float4 v[4] = {{1, 2, 3, 4}, {-1, 0.5f, 2, 1}, {0.25f, -3, 1, 2}, {4, 1, -1, 0}};
    fdn::Reflect4(v[0], v[1], v[2], v[3], u0, u1, u2, u3);
    for (int lane = 0; lane < 4; ++lane) {
        float w[4] = {0, 0, 0, 0};
        const Float4 in[4] = {{1, 2, 3, 4}, {-1, 0.5f, 2, 1}, {0.25f, -3, 1, 2}, {4, 1, -1, 0}};
        for (int r = 0; r < 4; ++r) w[r] = in[r][lane];
        fdn::Reflect4(w[0], w[1], w[2], w[3], u0[lane], u1[lane], u2[lane], u3[lane]);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(v[r][lane], w[r]) << lane << " " << r;
    }
}
