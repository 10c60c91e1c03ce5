// The host-sample copies against their plain loops, bit for bit: every special value
// (NaN, infinities, signed zero, subnormals, the extremes, values that round when
// narrowed) in every position of blocks of every length up to three lane groups, so both
// the lanes and the leftover samples see each.
#include "framework/CopyFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orlune {
namespace {

template <typename T>
std::vector<T> SpecialValues() {
    using L = std::numeric_limits<T>;
    return {T(0.1),         L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), L::denorm_min(),
            -L::denorm_min(), T(-0.0),      L::max(),        -L::max(),      L::min(),       T(1) / T(3)};
}

// Doubles that narrow to float with rounding, overflow or underflow.
std::vector<double> NarrowingValues() {
    return {1.0 / 3.0, 1e300, -1e300, 1e-300, 3.4028235677973366e38, 1.0000000596046448, -0.0,
            std::numeric_limits<double>::denorm_min(), 1.401298464324817e-45 * 0.75};
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

// Runs `check(block, n)` for every length 0 .. 12 with every special value at every
// position of an otherwise ordinary block.
template <typename T, typename Check>
void ForEveryPlacement(const std::vector<T>& specials, Check&& check) {
    for (int n = 0; n <= 12; ++n) {
        for (int at = 0; at < n; ++at) {
            for (T special : specials) {
                std::vector<T> block(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) block[static_cast<size_t>(k)] = static_cast<T>(0.25 * (k - 5) + 1e-3 * k);
                block[static_cast<size_t>(at)] = special;
                check(block, n);
            }
        }
    }
}

template <typename T>
void CheckCopyFinite() {
    ForEveryPlacement<T>(SpecialValues<T>(), [](const std::vector<T>& in, int n) {
        std::vector<double> got(static_cast<size_t>(n), 7.0), plain(static_cast<size_t>(n), 7.0);
        CopyFinite(in.data(), got.data(), n);
        for (int k = 0; k < n; ++k) {
            const auto x = static_cast<double>(in[static_cast<size_t>(k)]);
            plain[static_cast<size_t>(k)] = std::isfinite(x) ? x : 0.0;
        }
        ASSERT_TRUE(SameBits(got, plain)) << "length " << n;
    });
}

TEST(CopyFinite, MatchesThePlainLoopBitForBitFromDoubleAndFloat) {
    CheckCopyFinite<double>();
    CheckCopyFinite<float>();
}

TEST(CopyFinite, OutputsRoundAndAddAsThePlainLoop) {
    std::vector<double> specials = SpecialValues<double>();
    for (double x : NarrowingValues()) specials.push_back(x);
    ForEveryPlacement<double>(specials, [](const std::vector<double>& result, int n) {
        std::vector<float> got(static_cast<size_t>(n)), plain(static_cast<size_t>(n));
        CopyToHost(result.data(), got.data(), n);
        for (int k = 0; k < n; ++k) plain[static_cast<size_t>(k)] = static_cast<float>(result[static_cast<size_t>(k)]);
        ASSERT_TRUE(SameBits(got, plain)) << "replacing, length " << n;

        for (int k = 0; k < n; ++k) got[static_cast<size_t>(k)] = plain[static_cast<size_t>(k)] = 0.5f - 0.1f * k;
        AddToHost(result.data(), got.data(), n);
        for (int k = 0; k < n; ++k) plain[static_cast<size_t>(k)] += static_cast<float>(result[static_cast<size_t>(k)]);
        ASSERT_TRUE(SameBits(got, plain)) << "accumulating, length " << n;
    });
}

}  // namespace
}  // namespace orlune
