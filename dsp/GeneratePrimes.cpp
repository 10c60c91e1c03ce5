/*
 * Fills both outputs with a sieve that crosses out the multiples of each prime up to the square
 * root of bound.
 */
#include "dsp/GeneratePrimes.h"

#include <cmath>

namespace orlune {

void GeneratePrimes(int32_t bound, Int32Array& primes, BitArray& isPrime) {
    if (bound < 0) {
        primes.clear();
        isPrime.Assign(0, false);
        return;
    }
    isPrime.Assign(bound + 1, true);
    // Sized for the case where every entry is prime, then shrunk to the count found.
    primes.assign(static_cast<size_t>(bound) + 1, 0);
    isPrime.Clear(0);
    if (bound >= 1) isPrime.Clear(1);

    const float root = static_cast<float>(std::sqrt(static_cast<double>(bound)));
    if (root >= 2.0f) {
        for (int32_t p = 2; static_cast<float>(p) <= root; ++p) {
            if (!isPrime.Test(p)) continue;
            // Starts at p squared, since smaller multiples have a smaller prime factor and are
            // already cleared. int64 keeps m + p from overflowing near INT32_MAX.
            for (int64_t m = static_cast<int64_t>(p) * p; m <= bound; m += p) isPrime.Clear(static_cast<int32_t>(m));
        }
    }

    size_t count = 0;
    for (int32_t i = 0; i <= bound; ++i) {
        if (isPrime.Test(i)) primes[count++] = i;
    }
    primes.resize(count);
}

}  // namespace orlune
