#pragma once

#include <algorithm>
#include <cstdint>

namespace orlune::dsp {

// The slowest decay, in dB per second, that a feedback loop is designed with at either end
// of the spectrum: 60 dB in 99 s, the longest "Reverb Time". A slower rate (no "High
// Frequency Dampening" at all asks for 0) would let a loop keep that end for ever.
constexpr float kSlowestLoopDecay = static_cast<float>(-60.0 / 99.0);

// The slowest decay of a loop whose output feeds other loops: the echo, whose repeats feed
// the reverb's networks. Two loops in series fall more slowly than either alone (a tail of
// t x e^-at where both decay alike: 24 dB from 20 s to 80 s instead of 36), so the feeding
// loop is held three times faster, 60 dB in 33 s: fed into a network at kSlowestLoopDecay
// the sum still falls about 36 dB over that minute (35.8).
constexpr float kSlowestFeedingLoopDecay = 3.0f * kSlowestLoopDecay;

// Samples a loop at the slowest decay takes to lose `db` decibels, at refLength samples per
// second: how much longer than its delay a pass that may gain `db` counts.
inline float SlowestDecayPass(float db, int32_t refLength) {
    return db / -kSlowestLoopDecay * static_cast<float>(refLength);
}

// The rate a loop's damping is designed with for a decay of dbPerSecond: the same rate, or
// `slowest` where that is faster. Every rate "Reverb Time" gives passes the networks'
// bound unchanged.
constexpr float LoopDecayRate(float dbPerSecond, float slowest = kSlowestLoopDecay) {
    return std::min(dbPerSecond, slowest);
}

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

// Holds a loop of `pass` samples (its delay, plus however much longer its taps read on
// average) through the damping y = b*m - a*y1 to kSlowestLoopDecay per refLength samples
// at every frequency, the filter's own memory included. Near the end where a pass loses
// least, the filter also delays what it passes (by a/(1-a) samples at the Nyquist
// frequency for a > 0): with 100 dB more loss at the other end that is thousands of
// samples, so that end's passes take far longer than the delay and it rings on far beyond
// its design. The test: on the circle |z| = rho (rho^refLength the slowest decay's gain),
// the pass gains at most 1, b / (1 - |a| / rho) <= rho^pass; then no mode of the loop
// decays more slowly than rho per sample. A design that fails keeps its quieter end (the
// "Reverb Time" end, b / (1 + |a|)) and takes the largest |a| that passes, so the louder
// end loses more per pass and its longer passes still fall at the slowest decay. Designs
// that pass, within float rounding of the bound, are left untouched, bit for bit.
void HoldSlowestDecay(float pass, int32_t refLength, float& a, float& b);

// Bounds the pole of a one-pole y = b*x - a*y1 that is no loop itself but feeds loops (the
// air filter in front of a "Velvet" voice's comb and network), so that its own state dies
// at least at kSlowestFeedingLoopDecay per refLength samples: |a| at most
// 10^(kSlowestFeedingLoopDecay / 20 / refLength). Where its two ends differ by about 100 dB
// or more (113 dB at 48000 Hz: the air over the farthest images of a 23 m room at the
// shortest "Reverb Time", the top left undamped), the plain design puts the pole within a
// few millionths of the unit circle, or at float rounding, and what reaches the filter
// rings on at that end for tens of minutes through every loop it feeds. A bounded design
// keeps the louder end's gain (b = louder x (1 - |a|)); the quieter end then loses less
// than asked. Designs within the bound are left untouched, bit for bit.
void BoundFeedingPole(int32_t refLength, float& a, float& b);

}  // namespace orlune::dsp
