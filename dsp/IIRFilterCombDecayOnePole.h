#pragma once
// Feedback comb with a one-pole low-pass in its loop: y[n] = x[n] + s[n] with
// s[n] = b·y[n−D] − a·s[n−1]; the room units' comb. (a, b) usually come from
// dsp::CoefficientsFromDecay for this delay, so one pass decays by the rates asked.
//
// The delay line is the base's output history, of length max(maxDelay + 1, maxBlock); the
// base keeps no coefficient arrays. The loop filter holds the coefficients in use and, in its
// y1, the loop state s. Delay 0 is a pass-through. Blocks of 1 .. maxBlock samples; may
// run in place. Reset (the base's) silences the line and keeps s.

#include <algorithm>
#include <cstdint>

#include "dsp/IIRFilter.h"
#include "dsp/IIRFilterOnePole.h"

namespace orlune {

class IIRFilterCombDecayOnePole : public IIRFilter {
public:
    int32_t maxBlock = 0;
    float dampA = 0.0f;  // damping coefficients as last set; the loop filter holds the same
    float dampB = 0.0f;
    int32_t delay = 0;
    int32_t maxDelay = 0;
    IIRFilterOnePole loopFilter;

    IIRFilterCombDecayOnePole() = default;
    IIRFilterCombDecayOnePole(float a, float b, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock) {
        Init(a, b, newDelay, newMaxDelay, newMaxBlock);
    }

    // Sizes the line (contents and write position kept where they fit), sets the damping
    // and restarts the loop filter from state 0.
    void Init(float a, float b, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock);
    // Room for delays up to newMaxDelay (nothing changes when there is already): the line
    // grows keeping its recent past, so every delay it could serve reads what it read.
    void GrowLine(int32_t newMaxDelay) {
        if (newMaxDelay <= maxDelay) return;
        outputHistory.GrowKeepingRecent(std::max({newMaxDelay + 1, maxBlock, 1}));
        maxDelay = newMaxDelay;
    }
    // New damping for the comb and its loop filter; the loop state stays.
    void SetDamping(float a, float b) {
        dampA = loopFilter.a = a;
        dampB = loopFilter.b = b;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;

    // Sample by sample, for owners that run the comb inside a loop of their own: Begin,
    // Step per sample (returns the output), End. Not for delay 0 (a pass-through).
    struct Cursor {
        float* h;
        int32_t L, w, r;
        float fa, fb, s;
        float Step(float x) {
            s = fb * h[r] - fa * s;
            const float y = s + x;
            h[w] = y;
            if (++w == L) w = 0;
            if (++r == L) r = 0;
            return y;
        }
        // Samples before the write or the read position reaches the line's end.
        int32_t Room() const { return L - w < L - r ? L - w : L - r; }
        // Step without the wrap test, for up to Room() samples in a row; then Wrap.
        float StepInRoom(float x) {
            s = fb * h[r++] - fa * s;
            const float y = s + x;
            h[w++] = y;
            return y;
        }
        void Wrap() {
            if (w == L) w = 0;
            if (r == L) r = 0;
        }
    };
    bool Steppable() const { return delay != 0 && outputHistory.length > 0; }
    Cursor Begin() {
        const int32_t L = outputHistory.length;
        const int32_t w = outputHistory.writeIndex;
        return {outputHistory.samples.data(), L, w, ((w - delay) % L + L) % L, loopFilter.a, loopFilter.b, loopFilter.y1};
    }
    void End(const Cursor& c) {
        loopFilter.y1 = c.s;
        outputHistory.writeIndex = c.w;
    }
};

}  // namespace orlune
