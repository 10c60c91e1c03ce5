#pragma once
// The DC blocker on a network reverb's stereo output. The reverb renders its left and right
// output into two blocks of this stage (cleared first); each passes a first-order high-pass,
// the step of DCBlockIIR with its pole set for a corner at kCornerHz, and is added to the
// plug-in's outputs. It removes the DC and the infrasound that long feedback networks pass
// with gain, and changes nothing from 20 Hz up by more than 0.3 dB (0.1 dB from 40 Hz).
//
// Contract: blocks of 1 .. blockSize frames; adds to the outputs, never replaces them; the
// render callback only adds into the two blocks it is given. Allocates only when built;
// Reset silences the two filters.

#include <algorithm>
#include <cstdint>

#include "dsp/SampleBlock.h"

namespace orlune {

class OutputDCBlock {
public:
    // Corner of the high-pass (-3 dB), Hz.
    static constexpr double kCornerHz = 5.0;

    OutputDCBlock() = default;
    OutputDCBlock(int32_t sampleRate, int32_t blockSize);

    // Pole of the recursion at this stage's rate: exp(-2 pi kCornerHz / rate).
    double Pole() const { return pole; }

    // render(left, right) adds the reverb's output to two cleared blocks of n frames; both
    // are DC-blocked and added to outL and outR.
    template <class Render>
    void Add(SampleBlock& outL, SampleBlock& outR, int32_t n, Render&& render) {
        if (n <= 0) return;
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        render(left, right);
        AddBlocked(left, outL, n, leftState);
        AddBlocked(right, outR, n, rightState);
    }

    void Reset() { leftState = rightState = State{}; }

private:
    struct State {
        float x1 = 0.0f;  // last input
        float y1 = 0.0f;  // last output
    };

    void AddBlocked(const SampleBlock& in, SampleBlock& out, int32_t n, State& state) const;

    SampleBlock left, right;
    double pole = 0.0;
    State leftState, rightState;
};

}  // namespace orlune
