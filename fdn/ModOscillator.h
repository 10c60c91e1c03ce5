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
// While it runs at its increment the phase is counted in fixed point (TimelinePhase): every
// sample's phase is a function of the samples counted since it was set, whatever the
// blocks, and nothing piles up over hours. SetPhaseFromPosition locks it to the host's
// timeline: the phase it would have reached from 0 at sample 0, for any finite position. A
// glide, or SetPhase, runs on the float phase; the count takes over again from where the
// phase stands when the oscillator next runs at its increment, so a rate that changes
// mid-stream never makes the phase jump. Plain value, no allocation.

#include <cstdint>

#include "dsp/Float4.h"
#include "dsp/Float8.h"
#include "dsp/TimelinePhase.h"

namespace orlune {

class ModOscillator {
public:
    // Radians per sample from a rate in Hz: rate x (2 pi / fs) x factor, in double.
    void SetRate(float rateHz, int32_t sampleRate, double factor = 1.0);
    void SetPhaseFromPosition(double samplePos);
    void SetPhase(float radians) {
        phase = radians;
        counting = false;
    }

    void BeginBlock(int32_t sampleRate, int32_t nFrames, bool glide);
    void Advance() {
        if (counting) {
            count.Advance();
            phase = RadiansOf(count.Units());
        } else {
            phase += step;
        }
    }
    // Phases of the next four samples.
    Float4 Lanes() const {
        if (counting) {
            const uint64_t u = count.Units(), s = count.StepUnits();
            return Float4{RadiansOf(u), RadiansOf(u + s), RadiansOf(u + 2 * s), RadiansOf(u + 3 * s)};
        }
        return Float4{phase, phase + step, phase + 2.0f * step, phase + 3.0f * step};
    }
    void AdvanceFour() {
        if (counting) {
            count.Advance(4);
            phase = RadiansOf(count.Units());
        } else {
            phase += 4.0f * step;
        }
    }
    // Phases of the next eight samples as two AdvanceFour steps reach them (AVX2 kernels).
    ORLUNE_AVX2_INLINE Float8 Lanes8() const {
        if (counting) {
            const uint64_t u = count.Units(), s = count.StepUnits();
            Float8 lanes;
            for (int r = 0; r < 8; ++r) lanes[r] = RadiansOf(u + static_cast<uint64_t>(r) * s);
            return lanes;
        }
        const float next = phase + 4.0f * step;
        return ConcatFloat4(Lanes(), Float4{next, next + step, next + 2.0f * step, next + 3.0f * step});
    }
    void EndBlock();

    float Phase() const { return phase; }
    float Increment() const { return increment; }
    float Step() const { return step; }

    // The phase of a count in radians: the nearest float to 2 pi x its cycles, kept below
    // the float nearest 2 pi (which lies above 2 pi).
    static float RadiansOf(uint64_t units);

private:
    float phase = 0.0f;
    float increment = 0.0f;
    float step = 0.0f;
    TimelinePhase count;    // the phase while it runs at its increment
    bool counting = true;   // count holds the phase (else phase does, as after a glide)
    bool gliding = false;  // this block's step draws the phase toward 0
    bool closing = false;  // and closes the whole gap within the block
    bool fromAbove = false;
};

}  // namespace orlune
