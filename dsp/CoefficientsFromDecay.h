#pragma once

#include <cstdint>

namespace orlune::dsp {

// One-pole damping coefficients (a, b) for IIRFilterOnePole such that a loop of `delay`
// samples holding the filter decays by dbLow decibels per refLength samples at 0 Hz and by
// dbHigh at the Nyquist frequency (refLength = the sample rate for rates in dB per second).
// The normalising sum is guarded by 1e-18 and divided in double precision. The feedback
// networks keep their own single-precision form of this design; this is the one the
// reverb algorithms and the processing blocks call.
void CoefficientsFromDecay(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b);

}  // namespace orlune::dsp
