#include "fdn/FDNDecayHouseholder.h"

#include <algorithm>
#include <utility>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"

namespace orlune {

FDNDecayHouseholder::FDNDecayHouseholder(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                         int32_t maxBlock)
    : frame(delays, maxBlock, fdn::kPlainLineMargin),
      mixGain(2.0f / static_cast<float>(delays.size())),
      taps(delays.size(), 0.0f) {
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHouseholder::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    if (nFrames <= 0 || frame.Count() == 0) return;  // an empty network does nothing
    frame.AssertBlock(nFrames);
    if (frame.Count() == 4) {
        ProcessFour(in, out, nFrames);
    } else {
        ProcessGeneral(in, out, nFrames);
    }
}

float FDNDecayHouseholder::TickOne(float x) {
    const int32_t n = frame.Count();
    frame.WriteInput(x / static_cast<float>(n));
    for (int32_t i = 0; i < n; ++i) taps[static_cast<size_t>(i)] = frame.Tap(i);
    fdn::Householder(taps.data(), n, mixGain);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += frame.DampAndWrite(i, taps[static_cast<size_t>(i)]);
    frame.Advance(1);
    return sum;
}

void FDNDecayHouseholder::ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k]);
}

namespace {

constexpr int32_t kRun = 128;  // longest run of the four-line kernel
using Rows = float[4][kRun];

}  // namespace

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    FDNDecayHouseholder* self = this;
    const SampleBlock* ins = &in;
    SampleBlock* outs = &out;
    ProcessFourGroup<1>(&self, &ins, &outs, nFrames);
}

// The four-line kernel of `Count` networks side by side (their damping recursions in one
// loop, so that they overlap). The first nFrames mod 4 samples go through the one-sample
// recursion; the rest in runs no longer than the shortest delay (every tap and delayed
// input of a run was written before it), each sample as the four-step kernel computes it:
// the pairwise reflection, the damping in time order, the pairwise sum of the lines.
template <int32_t Count>
void FDNDecayHouseholder::ProcessFourGroup(FDNDecayHouseholder* const* nets, const SampleBlock* const* in,
                                           SampleBlock* const* out, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    int32_t shortest = kRun;
    for (int32_t g = 0; g < Count; ++g) {
        for (int32_t k = 0; k < head; ++k) (*out[g])[k] = nets[g]->TickOne((*in[g])[k]);
        shortest = std::min(shortest, nets[g]->frame.ShortestDelay());
    }
    Rows rows[Count];
    float* rowPointers[Count][4];
    for (int32_t g = 0; g < Count; ++g) {
        for (int32_t i = 0; i < 4; ++i) rowPointers[g][i] = rows[g][i];
    }
    for (int32_t k = head; k < nFrames;) {
        int32_t c = std::min(nFrames - k, shortest);
        for (int32_t g = 0; g < Count; ++g) c = std::min(c, nets[g]->frame.ContiguousRun());
        const int32_t c4 = c & ~3;
        for (int32_t g = 0; g < Count; ++g) {
            const FDNLines& frame = nets[g]->frame;
            const float* taps[4] = {frame.TapPointer(0), frame.TapPointer(1), frame.TapPointer(2), frame.TapPointer(3)};
            Rows& r = rows[g];
            int32_t t = 0;
            for (; t < c4; t += 4) {
                Float4 v[4] = {LoadFloat4(taps[0] + t), LoadFloat4(taps[1] + t), LoadFloat4(taps[2] + t), LoadFloat4(taps[3] + t)};
                fdn::Householder4(v[0], v[1], v[2], v[3]);
                for (int32_t i = 0; i < 4; ++i) StoreFloat4(r[i] + t, v[i]);
            }
            for (; t < c; ++t) {
                float v[4] = {taps[0][t], taps[1][t], taps[2][t], taps[3][t]};
                fdn::Householder4(v[0], v[1], v[2], v[3]);
                for (int32_t i = 0; i < 4; ++i) r[i][t] = v[i];
            }
        }
        [&]<int32_t... g>(std::integer_sequence<int32_t, g...>) {
            FDNLines* frames[Count] = {&nets[g]->frame...};
            FDNLines::DampRuns4<Count>(frames, rowPointers, c);
        }(std::make_integer_sequence<int32_t, Count>());
        for (int32_t g = 0; g < Count; ++g) {
            FDNLines& frame = nets[g]->frame;
            Rows& w = rows[g];
            // The delayed inputs are read before this run's input is written: a run may
            // reach as far ahead in the input ring as the oldest input a line still reads.
            for (int32_t i = 0; i < 4; ++i) {
                float* r = w[i];
                const float* d = frame.DelayedInputPointer(i);
                float* line = frame.LinePointer(i);
                int32_t t = 0;
                for (; t < c4; t += 4) {
                    const Float4 v = LoadFloat4(r + t) + LoadFloat4(d + t);
                    StoreFloat4(r + t, v);
                    StoreFloat4(line + t, v);
                }
                for (; t < c; ++t) line[t] = r[t] = r[t] + d[t];
            }
            frame.WriteInputRun(in[g]->data() + k, 0.25f, c);
            float* y = out[g]->data() + k;
            int32_t t = 0;
            for (; t < c4; t += 4) {
                const Float4 w0 = LoadFloat4(w[0] + t), w1 = LoadFloat4(w[1] + t);
                const Float4 w2 = LoadFloat4(w[2] + t), w3 = LoadFloat4(w[3] + t);
                StoreFloat4(y + t, (w3 + w2) + (w1 + w0));
            }
            for (; t < c; ++t) y[t] = (w[3][t] + w[2][t]) + (w[1][t] + w[0][t]);
            frame.Advance(c);
        }
        k += c;
    }
}

void FDNDecayHouseholder::ProcessGroup(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                       SampleBlock* const* out, int32_t nFrames) {
    bool four = count >= 1 && count <= kGroup && nFrames > 0;
    for (int32_t g = 0; g < count && four; ++g) four = nets[g]->frame.Count() == 4;
    if (!four) {
        for (int32_t g = 0; g < count; ++g) nets[g]->Process(*in[g], *out[g], nFrames);
        return;
    }
    switch (count) {
        case 1: ProcessFourGroup<1>(nets, in, out, nFrames); break;
        case 2: ProcessFourGroup<2>(nets, in, out, nFrames); break;
        case 3: ProcessFourGroup<3>(nets, in, out, nFrames); break;
        default: ProcessFourGroup<4>(nets, in, out, nFrames); break;
    }
}

void FDNDecayHouseholder::Reset() {
    IIRFilter::Reset();
    frame.Clear();
}

void FDNDecayHouseholder::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNDecayHouseholder::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

}  // namespace orlune
