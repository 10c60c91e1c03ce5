/*
 * Checks that GeneratePrimes replaces the contents of its prime list with every prime up to and
 * including the bound, and sizes its flag array to bound + 1. It also checks that RandomGenerator
 * gives a fixed sequence from seed 1 and starts that sequence again when reseeded.
 */
#include <gtest/gtest.h>

#include "dsp/GeneratePrimes.h"
#include "dsp/RandomGenerator.h"

using namespace orlune;

TEST(GeneratePrimes, SmallBoundsAndBoundaries) {
    const std::pair<int32_t, Int32Array> cases[] = {
        {0, {}}, {1, {}}, {2, {2}}, {3, {2, 3}}, {4, {2, 3}}, {25, {2, 3, 5, 7, 11, 13, 17, 19, 23}}, {-5, {}}};
    for (const auto& [bound, expected] : cases) {
        // The list starts with 99 in it, so a match with `expected` shows GeneratePrimes clears
        // the list instead of appending to it.
        Int32Array primes{99};
        BitArray flags;
        GeneratePrimes(bound, primes, flags);
        EXPECT_EQ(primes, expected) << bound;
        // Flags cover indices 0 through bound, so bound 4 gives 5 flags, while any negative bound,
        // such as -5, gives none.
        EXPECT_EQ(flags.Size(), bound < 0 ? 0 : bound + 1) << bound;
    }
}

TEST(GeneratePrimes, TenThousandAndPrimeBoundIncluded) {
    Int32Array primes;
    BitArray flags;
    GeneratePrimes(10000, primes, flags);
    EXPECT_EQ(primes.size(), 1229u);
    EXPECT_EQ(primes.back(), 9973);
    EXPECT_TRUE(flags.Test(9973));
    EXPECT_FALSE(flags.Test(9999));
    // Running again on the same arrays with a prime bound shows the bound is kept and the flags
    // shrink to 9974.
    GeneratePrimes(9973, primes, flags);
    EXPECT_EQ(primes.back(), 9973);
    EXPECT_EQ(flags.Size(), 9974);
    // Flags agree with trial division.
    for (int32_t i = 0; i < 9974; ++i) {
        bool prime = i >= 2;
        for (int32_t d = 2; d * d <= i && prime; ++d) prime = (i % d) != 0;
        ASSERT_EQ(flags.Test(i), prime) << i;
    }
}

TEST(RandomGenerator, FollowsTheCRunTimeSequence) {
    RandomGenerator r(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t e : expected) EXPECT_EQ(r.Next(), e);
    r.Seed(1);
    EXPECT_EQ(r.Next(), 41);
}
