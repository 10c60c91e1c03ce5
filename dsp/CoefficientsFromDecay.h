#pragma once

#include <algorithm>
#include <cstdint>

namespace orlune::dsp {

// The slowest decay, in dB per second, that a feedback loop is designed with at either end
// of the spectrum: 60 dB in 99 s, the longest "Reverb Time". A slower rate (no "High
// Frequency Dampening" at all asks for 0) would let a loop keep that end for ever.
constexpr float kSlowestLoopDecay = static_cast<float>(-60.0 / 99.0);

// The rate a loop's damping is designed with for a decay of dbPerSecond: the same rate, or
// kSlowestLoopDecay where that is faster. Every rate "Reverb Time" gives passes unchanged.
constexpr float LoopDecayRate(float dbPerSecond) { return std::min(dbPerSecond, kSlowestLoopDecay); }

// One-pole damping coefficients (a, b) for IIRFilterOnePole such that a loop of `delay`
// samples holding the filter decays by dbLow decibels per refLength samples at 0 Hz and by
// dbHigh at the Nyquist frequency (refLength = the sample rate for rates in dB per second).
// The normalising sum is guarded by 1e-18 and divided in double precision. The pole is
// bounded as BoundDampingPole does. The feedback networks keep their own single-precision
// form of this design; this is the one the reverb algorithms and the processing blocks call.
void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b);

// Bounds a damping one-pole designed for gains gLow (0 Hz) and gHigh (Nyquist) per pass of
// `delay` samples, so that its own state dies at least as fast as the louder end of the
// pass: |a| <= max(gLow, gHigh)^(1 / delay), and always below 1. Where the two ends differ
// by about 150 dB or more, the plain design rounds a to +-1 and the filter would hold its
// state for ever. A bounded design keeps the louder end's gain (b = louder x (1 - |a|));
// the quieter end then loses less than asked, but at least the bound's ratio
// (1 - |a|) / (1 + |a|). Designs within the bound are left untouched, bit for bit. Both
// forms of CoefficientsFromDecay end with it.
void BoundDampingPole(float gLow, float gHigh, int32_t delay, float& a, float& b);

}  // namespace orlune::dsp
