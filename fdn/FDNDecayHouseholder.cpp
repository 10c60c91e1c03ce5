#include "fdn/FDNDecayHouseholder.h"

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
    frame.AssertBlock(nFrames);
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
    for (int32_t i = 0; i < n; ++i) sum += frame.DampAndWrite(i, taps[static_cast<size_t>(i)]);
    frame.Advance(1);
    return sum;
}

void FDNDecayHouseholder::ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k]);
}

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    for (int32_t k = head; k < nFrames; k += 4) {
        frame.WriteInput4(LoadFloat4(in.data() + k) * 0.25f);
        // Rows are lines, lanes are time steps: the reflection works on whole rows.
        Float4 m[4] = {frame.Tap4(0), frame.Tap4(1), frame.Tap4(2), frame.Tap4(3)};
        fdn::Householder4(m[0], m[1], m[2], m[3]);
        frame.DampAndWriteGroup4(0, m);
        StoreFloat4(out.data() + k, (m[3] + m[2]) + (m[1] + m[0]));
        frame.Advance(4);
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
