#include "reverb/SendOutputDCBlock.h"

#include <cmath>

#include "dsp/DCBlockIIR.h"

namespace orlune {

SendOutputDCBlock::SendOutputDCBlock(int32_t sampleRate, int32_t blockSize)
    : send(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      left(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      right(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      pole(std::exp(-2.0 * M_PI * kCornerHz / static_cast<double>(sampleRate > 0 ? sampleRate : 44100))) {}

void SendOutputDCBlock::Block(const SampleBlock& in, SampleBlock& out, int32_t n, State& state) const {
    float x1 = state.x1, y = state.y1;
    for (int32_t t = 0; t < n; ++t) out[t] = DCBlockIIR::Step(in[t], x1, y, pole);
    state.x1 = x1;
    state.y1 = y;
}

void SendOutputDCBlock::AddBlocked(const SampleBlock& in, SampleBlock& out, int32_t n, State& state) const {
    float x1 = state.x1, y = state.y1;
    for (int32_t t = 0; t < n; ++t) out[t] += DCBlockIIR::Step(in[t], x1, y, pole);
    state.x1 = x1;
    state.y1 = y;
}

}  // namespace orlune
