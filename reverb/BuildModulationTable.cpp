/*
 * Fills the three tables of one modulation sweep, each resized to n entries (none when n is zero
 * or negative, so the division by n never runs).
 */
#include "reverb/BuildModulationTable.h"

#include <cmath>

namespace orlune {

void BuildModulationTable(Int32Array& modIndex, Int32Array& modIndexNext, SampleBlock& modFraction, int32_t n,
                          int32_t depth) {
    const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    modIndex.resize(count);
    modIndexNext.resize(count);
    modFraction.resize(count);
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < count; ++i) {
        const double phase = kTwoPi * 7.0 * static_cast<double>(i) / static_cast<double>(n);
        const float x = static_cast<float>((std::sin(phase) + 1.0) * 0.5 * static_cast<double>(depth));
        // x is never negative, so the cast floors it: depth 10 with a sine of 0.5 gives x 7.5,
        // whole part 7, next 8 and fraction 0.5.
        const int32_t whole = static_cast<int32_t>(x);
        modIndex[i] = whole;
        modIndexNext[i] = whole + 1;
        modFraction[i] = x - static_cast<float>(whole);
    }
}

}  // namespace orlune
