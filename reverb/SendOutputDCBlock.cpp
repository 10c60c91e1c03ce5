#include "reverb/SendOutputDCBlock.h"

#include <cmath>

namespace orlune {

namespace {

double PoleFor(double cornerHz, int32_t sampleRate) {
    return std::exp(-2.0 * M_PI * cornerHz / static_cast<double>(sampleRate > 0 ? sampleRate : 44100));
}

}  // namespace

SendOutputDCBlock::SendOutputDCBlock(int32_t sampleRate, int32_t blockSize, double sendCornerHz)
    : send(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      left(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      right(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      pole(PoleFor(kCornerHz, sampleRate)),
      sendPole(PoleFor(sendCornerHz, sampleRate)) {}

// One step of the high-pass with its output kept in double precision: a float state would
// round at every step, and with the pole this close to 1 those roundings add up to a noise
// of a few ulps of the signal that follows every change of rounding in the input.
float SendOutputDCBlock::Step(float x, State& state, double pole) {
    state.y1 = static_cast<double>(x - state.x1) + state.y1 * pole;
    state.x1 = x;
    return static_cast<float>(state.y1);
}

void SendOutputDCBlock::Block(const SampleBlock& in, SampleBlock& out, int32_t n, State& state, double pole) {
    State s = state;
    for (int32_t t = 0; t < n; ++t) out[t] = Step(in[t], s, pole);
    state = s;
}

// Both sides in one loop: their recursions are independent, so one waits on the other's
// latency no longer.
void SendOutputDCBlock::AddBlocked(SampleBlock& outL, SampleBlock& outR, int32_t n) {
    State l = leftState, r = rightState;
    for (int32_t t = 0; t < n; ++t) {
        outL[t] += Step(left[t], l, pole);
        outR[t] += Step(right[t], r, pole);
    }
    leftState = l;
    rightState = r;
}

}  // namespace orlune
