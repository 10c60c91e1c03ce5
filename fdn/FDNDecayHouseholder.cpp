#include "fdn/FDNDecayHouseholder.h"

#include <algorithm>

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

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    // The rest in runs no longer than the shortest delay (every tap and delayed input of a
    // run was written before it), each sample as the four-step kernel computes it: the
    // pairwise reflection, the damping in time order, the pairwise sum of the lines.
    constexpr int32_t kRun = 64;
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
        for (int32_t t = 0; t < c; ++t) fdn::Householder4(rows[0][t], rows[1][t], rows[2][t], rows[3][t]);
        frame.DampRun4(0, rowPointers, c);
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t t = 0; t < c; ++t) rows[i][t] += delayed[i][t];
            frame.WriteLineRun(i, rows[i], c);
        }
        for (int32_t t = 0; t < c; ++t) out[k + t] = (rows[3][t] + rows[2][t]) + (rows[1][t] + rows[0][t]);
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
