/*
 * Checks that Lattice builds its points in a fixed order with matching distances, that
 * SelectWithinRadius keeps points up to and including the radius, and that Generate covers every
 * octant. It also checks that BuildModulationTable produces integer and fractional delay entries
 * that swing between 0 and the depth over exactly seven periods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "reverb/BuildModulationTable.h"
#include "reverb/Lattice.h"

using namespace orlune;

namespace {

LatticePoint P(int32_t x, int32_t y, int32_t z) { return LatticePoint{3, {x, y, z}}; }

}  // namespace

TEST(Lattice, RadiusFourHoldsTheFortyPrimitiveDirectionsInOrder) {
    const Lattice lattice(4.0f);
    ASSERT_EQ(lattice.Count(), 40);
    const auto& pts = lattice.Points();
    const std::vector<LatticePoint> head = {P(1, 0, 0), P(0, 1, 0), P(1, 1, 0), P(2, 1, 0), P(3, 1, 0), P(1, 2, 0),
                                            P(3, 2, 0), P(1, 3, 0), P(2, 3, 0), P(0, 0, 1), P(1, 0, 1)};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), pts.begin()));
    EXPECT_EQ(pts.back(), P(1, 2, 3));
    // The origin is absent, and so are points whose coordinates share a factor, such as (2,0,0)
    // and (3,0,3).
    for (const LatticePoint& gone : {P(0, 0, 0), P(2, 0, 0), P(2, 2, 0), P(2, 2, 2), P(3, 0, 3)}) {
        EXPECT_EQ(std::find(pts.begin(), pts.end(), gone), pts.end());
    }
    const auto it = std::find(pts.begin(), pts.end(), P(1, 1, 1));
    ASSERT_NE(it, pts.end());
    // Distances is indexed like Points, so the offset found in one reads the other.
    EXPECT_FLOAT_EQ(lattice.Distances()[static_cast<size_t>(it - pts.begin())], std::sqrt(3.0f));

    // Points per squared distance: 1:3, 2:3, 3:1, 5:6, 6:3, 9:3, 10:6, 11:3, 13:6, 14:6.
    std::map<int, int> groups;
    // Rounding d squared recovers the integer squared norm, e.g. sqrt(3) squared gives 3.
    for (float d : lattice.Distances()) ++groups[static_cast<int>(std::lround(d * d))];
    EXPECT_EQ(groups, (std::map<int, int>{{1, 3}, {2, 3}, {3, 1}, {5, 6}, {6, 3}, {9, 3}, {10, 6}, {11, 3}, {13, 6}, {14, 6}}));
}

TEST(Lattice, SelectWithinRadiusKeepsPointsOnTheRadius) {
    const Lattice lattice(4.0f);
    std::vector<LatticePoint> sel;
    std::vector<float> dist;
    // Each count sums the groups above, e.g. radius 2.5 keeps squared norms up to 6.25: 3+3+1+6+3
    // = 16.
    const std::pair<float, size_t> cuts[] = {{0.5f, 0}, {2.0f, 7}, {2.5f, 16}, {3.0f, 19}, {3.5f, 28}, {4.0f, 40}};
    for (const auto& [r, n] : cuts) {
        lattice.SelectWithinRadius(r, sel, dist);
        EXPECT_EQ(sel.size(), n) << r;
        EXPECT_EQ(dist.size(), n) << r;
    }
    lattice.SelectWithinRadius(3.0f, sel, dist);
    // (2,2,1) has squared norm 9, exactly the radius squared, so it is kept; (1,2,3) has 14.
    EXPECT_NE(std::find(sel.begin(), sel.end(), P(2, 2, 1)), sel.end());
    EXPECT_EQ(std::find(sel.begin(), sel.end(), P(1, 2, 3)), sel.end());
}

TEST(Lattice, GenerateOverAllOctantsAndEmptyRadius) {
    std::vector<LatticePoint> pts;
    std::vector<float> dist;
    // In two dimensions, sqrt(2) ≤ 1.5 admits the diagonals.
    Lattice::Generate(2, 1.5f, false, pts, dist);
    EXPECT_EQ(pts.size(), 8u);  // the four axis neighbours and the four diagonals
    // The origin is never a point, so radius 0 yields nothing.
    Lattice::Generate(3, 0.0f, true, pts, dist);
    EXPECT_TRUE(pts.empty());
}

TEST(ModulationTable, SevenPeriodsBetweenZeroAndDepth) {
    Int32Array idx, next;
    SampleBlock frac;
    BuildModulationTable(idx, next, frac, 44100, 8);
    ASSERT_EQ(idx.size(), 44100u);
    EXPECT_EQ(idx[0], 4);
    EXPECT_EQ(next[0], 5);
    EXPECT_EQ(frac[0], 0.0f);
    // 6300 / 4 = 1575: the midpoint 4 reaches the depth 8 after a quarter period.
    EXPECT_EQ(idx[1575], 8);  // a quarter period
    EXPECT_EQ(next[1575], 9);
    EXPECT_EQ(frac[1575], 0.0f);
    for (size_t i = 0; i < idx.size(); ++i) {
        ASSERT_TRUE(idx[i] >= 0 && idx[i] <= 8 && next[i] == idx[i] + 1) << i;
        ASSERT_TRUE(frac[i] >= 0.0f && frac[i] < 1.0f) << i;
        // 44100 / 7 = 6300 entries per period.
        const size_t j = (i + 6300) % idx.size();
        ASSERT_NEAR(idx[i] + frac[i], idx[j] + frac[j], 1e-4f) << i;
    }
}
