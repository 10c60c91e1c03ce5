#include "fdn/FDNDecayHouseholder.h"

#include <algorithm>
#include <type_traits>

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
    if (nFrames <= 0 || frame.Count() == 0) return;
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
    for (int32_t i = 0; i < n; ++i) {
        const float w = frame.Damp(i, taps[static_cast<size_t>(i)]) + frame.DelayedInput(i);
        frame.WriteLine(i, w);
        sum += w;
    }
    frame.Advance(1);
    return sum;
}

void FDNDecayHouseholder::ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k]);
}

namespace {

// Applies op to the four lines at every time step t in [from, to): four steps at a time
// when op takes Float4 (from, to multiples of 4 apart), one at a time when it takes float.
template <class Op>
void MixRun(float (&rows)[4][256], int32_t from, int32_t to, Op op) {
    if constexpr (std::is_invocable_v<Op, Float4&, Float4&, Float4&, Float4&>) {
        for (int32_t t = from; t < to; t += 4) {
            Float4 v[4] = {LoadFloat4(rows[0] + t), LoadFloat4(rows[1] + t), LoadFloat4(rows[2] + t), LoadFloat4(rows[3] + t)};
            op(v[0], v[1], v[2], v[3]);
            for (int32_t i = 0; i < 4; ++i) StoreFloat4(rows[i] + t, v[i]);
        }
    } else {
        for (int32_t t = from; t < to; ++t) op(rows[0][t], rows[1][t], rows[2][t], rows[3][t]);
    }
}

}  // namespace

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    // The rest in runs no longer than the shortest delay (every tap and delayed input of a
    // run was written before it), each sample as the four-step kernel computes it: the
    // pairwise reflection, the damping in time order, the pairwise sum of the lines.
    constexpr int32_t kRun = 256;
    const int32_t shortest = frame.ShortestDelay();
    float rows[4][kRun], delayed[4][kRun];
    float* const rowPointers[4] = {rows[0], rows[1], rows[2], rows[3]};
    for (int32_t k = head; k < nFrames;) {
        const int32_t c = std::min({kRun, nFrames - k, shortest});
        // Reads before the input is written: a run may reach as far ahead in the input
        // ring as the oldest input a line still reads.
        for (int32_t i = 0; i < 4; ++i) {
            frame.TapRun(i, rows[i], c);
            frame.DelayedInputRun(i, delayed[i], c);
        }
        frame.WriteInputRun(in.data() + k, 0.25f, c);
        const int32_t c4 = c & ~3;
        MixRun(rows, 0, c4, [](Float4& a, Float4& b, Float4& e, Float4& d) { fdn::Householder4(a, b, e, d); });
        MixRun(rows, c4, c, [](float& a, float& b, float& e, float& d) { fdn::Householder4(a, b, e, d); });
        frame.DampRun4(0, rowPointers, c);
        for (int32_t i = 0; i < 4; ++i) {
            int32_t t = 0;
            for (; t < c4; t += 4) StoreFloat4(rows[i] + t, LoadFloat4(rows[i] + t) + LoadFloat4(delayed[i] + t));
            for (; t < c; ++t) rows[i][t] += delayed[i][t];
            frame.WriteLineRun(i, rows[i], c);
        }
        float* y = out.data() + k;
        int32_t t = 0;
        for (; t < c4; t += 4) {
            const Float4 w0 = LoadFloat4(rows[0] + t), w1 = LoadFloat4(rows[1] + t);
            const Float4 w2 = LoadFloat4(rows[2] + t), w3 = LoadFloat4(rows[3] + t);
            StoreFloat4(y + t, (w3 + w2) + (w1 + w0));
        }
        for (; t < c; ++t) y[t] = (rows[3][t] + rows[2][t]) + (rows[1][t] + rows[0][t]);
        frame.Advance(c);
        k += c;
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
