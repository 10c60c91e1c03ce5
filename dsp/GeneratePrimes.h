#pragma once

#include <cstdint>

#include "dsp/BitArray.h"
#include "dsp/SampleBlock.h"

namespace orlune {

// Sieve of Eratosthenes over 0 .. bound: primes receives every prime <= bound, ascending;
// isPrime receives bound + 1 flags, set exactly for the primes. Both are replaced.
// A negative bound gives an empty list and no flags.
void GeneratePrimes(int32_t bound, Int32Array& primes, BitArray& isPrime);

}  // namespace orlune
