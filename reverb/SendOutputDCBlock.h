#pragma once
// The DC blockers around a reverb: one on its mono send, one on each side of its stereo
// output, each a first-order high-pass (the recursion of DCBlockIIR, its pole set for a
// corner at kCornerHz). The send side keeps a constant input out of the feedback loops,
// which at long reverb times would otherwise fill for tens of seconds and let that slow
// ramp through; the output side removes what a loop still makes of a step (a slow decay
// of its low modes) and what no send blocker reaches. Both in series change nothing from
// 20 Hz up by more than 0.6 dB (0.2 dB from 40 Hz); one side alone, half of that.
//
// Contract: blocks of 1 .. blockSize frames. Add blocks the send into a block of this
// stage and hands it to the render callback together with two cleared output blocks; the
// callback adds the reverb's output into those two only; both are then blocked and added
// to the plug-in's outputs, never replacing them. AddOutput is the output side alone, for a
// reverb whose send passes a DC blocker of its own before any feedback, or whose callback
// blocks its send further in with BlockSend (a reverb whose first stage must hear the send
// unchanged). The send side's corner is kCornerHz unless the reverb builds the stage with
// another. Allocates only when built; Reset silences all three filters.

#include <algorithm>
#include <cstdint>

#include "dsp/SampleBlock.h"

namespace orlune {

class SendOutputDCBlock {
public:
    // Corner of each high-pass (-3 dB), Hz.
    static constexpr double kCornerHz = 5.0;

    SendOutputDCBlock() = default;
    SendOutputDCBlock(int32_t sampleRate, int32_t blockSize, double sendCornerHz = kCornerHz);

    // Pole of the output side's recursion at this stage's rate: exp(-2 pi kCornerHz / rate).
    double Pole() const { return pole; }
    // Pole of the send side's recursion: exp(-2 pi sendCornerHz / rate).
    double SendPole() const { return sendPole; }

    // render(send, left, right): `send` is `in` DC-blocked (n frames); the callback adds the
    // reverb's output to the two cleared blocks of n frames, which are DC-blocked and added
    // to outL and outR.
    template <class Render>
    void Add(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n, Render&& render) {
        if (n <= 0) return;
        Block(in, send, n, sendState, sendPole);
        AddOutput(outL, outR, n, [&](SampleBlock& l, SampleBlock& r) { render(send, l, r); });
    }

    // render(left, right) adds the reverb's output to two cleared blocks of n frames; both
    // are DC-blocked and added to outL and outR.
    template <class Render>
    void AddOutput(SampleBlock& outL, SampleBlock& outR, int32_t n, Render&& render) {
        if (n <= 0) return;
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        render(left, right);
        AddBlocked(outL, outR, n);
    }

    // x blocked in place by the send side, over n frames.
    void BlockSend(SampleBlock& x, int32_t n) {
        if (n > 0) Block(x, x, n, sendState, sendPole);
    }

    void Reset() { sendState = leftState = rightState = State{}; }

private:
    struct State {
        float x1 = 0.0f;   // last input
        double y1 = 0.0;   // last output
    };

    static float Step(float x, State& state, double pole);
    // out = in blocked by the recursion with this pole, over n frames (in place allowed).
    static void Block(const SampleBlock& in, SampleBlock& out, int32_t n, State& state, double pole);
    // outL and outR += this stage's left and right blocks blocked, over n frames.
    void AddBlocked(SampleBlock& outL, SampleBlock& outR, int32_t n);

    SampleBlock send, left, right;
    double pole = 0.0;      // output side
    double sendPole = 0.0;  // send side
    State sendState, leftState, rightState;
};

}  // namespace orlune
