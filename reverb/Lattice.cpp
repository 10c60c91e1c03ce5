/*
 * Builds the primitive directions of the integer lattice. Generate walks every integer point of a
 * cube with `base` values per axis, keeps those within the radius whose non-zero coordinates share
 * no prime factor, and records each with its length. The constructor runs it once for one octant
 * in three dimensions. SelectWithinRadius then filters the stored points by length, keeping their
 * order.
 */
#include "reverb/Lattice.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/BitArray.h"
#include "dsp/GeneratePrimes.h"

namespace orlune {

// size is truncated to a whole number before Generate sees it, so a size of 2.9 builds the lattice
// of radius 2.
Lattice::Lattice(float size_) : size(static_cast<int32_t>(size_)) {
    Generate(dimensions, static_cast<float>(size), positiveOnly, points, distances);
    count = static_cast<int32_t>(points.size());
}

void Lattice::Generate(int32_t dimensions, float radius, bool positiveOnly, std::vector<LatticePoint>& points,
                       std::vector<float>& distances) {
    points.clear();
    distances.clear();
    const int32_t c = static_cast<int32_t>(std::ceil(radius));
    if (c < 0 || dimensions < 1) return;
    const int32_t base = positiveOnly ? c + 1 : 2 * c + 1;
    // Every candidate is counted: radius 2 in one octant of three dimensions gives base 3 and 27
    // points.
    const int64_t total = static_cast<int64_t>(std::pow(static_cast<double>(base), static_cast<double>(dimensions)));

    Int32Array primes;
    BitArray sieve;
    GeneratePrimes(c, primes, sieve);
    // factors[j]: 1 followed by the primes up to c that divide j; {0} for 0 and {1} for 1.
    std::vector<std::vector<int32_t>> factors(static_cast<size_t>(c) + 1);
    for (int32_t j = 0; j <= c; ++j) {
        std::vector<int32_t>& f = factors[static_cast<size_t>(j)];
        // The leading 1 is common to every non-zero coordinate, so a point with no shared prime is
        // left with exactly {1}. Zero coordinates are skipped, so the entry for 0 is never
        // intersected.
        f.push_back(j == 0 ? 0 : 1);
        if (j < 2) continue;
        for (int32_t p : primes) {
            if (j % p == 0) f.push_back(p);
        }
    }

    const float limit = radius * radius;
    std::vector<int32_t> coords(static_cast<size_t>(dimensions));
    std::vector<int32_t> common, merged;
    for (int64_t i = 0; i < total; ++i) {
        int64_t rest = i;
        float s = 0.0f;
        for (int32_t k = 0; k < dimensions; ++k) {
            // i is read as digits in base `base`, lowest digit first, which makes coordinate 0
            // vary fastest.
            int32_t v = static_cast<int32_t>(rest % base);
            rest /= base;
            if (!positiveOnly) v -= c;
            coords[static_cast<size_t>(k)] = v;
            s += static_cast<float>(v * v);
        }
        if (s > limit) continue;
        common.clear();
        bool first = true;
        for (int32_t v : coords) {
            if (v == 0) continue;
            const std::vector<int32_t>& f = factors[static_cast<size_t>(std::abs(v))];
            if (first) {
                common = f;
                first = false;
            } else {
                merged.clear();
                std::set_intersection(common.begin(), common.end(), f.begin(), f.end(), std::back_inserter(merged));
                common.swap(merged);
            }
        }
        // The origin leaves `common` empty and is dropped. For (2,4,0), {1,2} meets {1,2}, so it
        // is dropped as a multiple of (1,2,0). For (2,3,0), only {1} is left, so it is kept.
        if (common.size() != 1 || common[0] != 1) continue;
        points.push_back(LatticePoint{dimensions, coords});
        distances.push_back(std::sqrt(s));
    }
}

void Lattice::SelectWithinRadius(float r, std::vector<LatticePoint>& selected,
                                 std::vector<float>& selectedDistances) const {
    selected.clear();
    selectedDistances.clear();
    for (size_t i = 0; i < points.size(); ++i) {
        if (r >= distances[i]) {
            selected.push_back(points[i]);
            selectedDistances.push_back(distances[i]);
        }
    }
}

}  // namespace orlune
