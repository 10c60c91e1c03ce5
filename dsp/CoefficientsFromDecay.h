#pragma once

#include <cstdint>

namespace orlune::dsp {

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
