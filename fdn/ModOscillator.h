#pragma once
// Phase of one low-frequency oscillator of a modulated network, in radians, stepped once
// per sample inside a block and looked after once per block:
//
//   BeginBlock(fs, n, glide)  chooses the block's step: the increment while it is above 0;
//                             with glide and a rate of 0 (or below) a slope that draws the
//                             phase back toward 0, closing the gap in fs/4 samples or in
//                             this block, whichever is longer, so no block overshoots;
//   Advance / AdvanceFour     one sample / four samples (Lanes gives the four lanes' phases);
//   EndBlock                  a glide that reached or passed 0 lands on exactly 0; the phase
//                             is then wrapped into [0, 2 pi] (exactly 2 pi stays).
//
// SetPhaseFromPosition locks the oscillator to the host's timeline: the phase it would have
// reached from 0 at sample 0, for any finite position. Plain value, no allocation.

#include <cstdint>

#include "dsp/Float4.h"
#include "dsp/Float8.h"

namespace orlune {

class ModOscillator {
public:
    // Radians per sample from a rate in Hz: rate x (2 pi / fs) x factor, in double.
    void SetRate(float rateHz, int32_t sampleRate, double factor = 1.0);
    void SetPhaseFromPosition(double samplePos);
    void SetPhase(float radians) { phase = radians; }

    void BeginBlock(int32_t sampleRate, int32_t nFrames, bool glide);
    void Advance() { phase += step; }
    // Phases of the next four samples: phase + r x step.
    Float4 Lanes() const { return Float4{phase, phase + step, phase + 2.0f * step, phase + 3.0f * step}; }
    void AdvanceFour() { phase += 4.0f * step; }
    // Phases of the next eight samples as two AdvanceFour steps reach them (AVX2 kernels).
    ORLUNE_AVX2_INLINE Float8 Lanes8() const {
        const float next = phase + 4.0f * step;
        return ConcatFloat4(Lanes(), Float4{next, next + step, next + 2.0f * step, next + 3.0f * step});
    }
    void EndBlock();

    float Phase() const { return phase; }
    float Increment() const { return increment; }
    float Step() const { return step; }

private:
    float phase = 0.0f;
    float increment = 0.0f;
    float step = 0.0f;
    bool gliding = false;  // this block's step draws the phase toward 0
    bool closing = false;  // and closes the whole gap within the block
    bool fromAbove = false;
};

}  // namespace orlune
