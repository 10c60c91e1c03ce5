/*
 * Runs the Kronecker-Householder network by line count: fixed-size kernels for 4 through 1024
 * lines, and TickOne one sample at a time for any other count. Each step writes the scaled input
 * into the frame and gathers every line's tap. It then mixes the taps through
 * fdn::KroneckerHouseholder between two scratch buffers, and damps and writes each mixed value
 * back, summing the written values as output. ProcessFixed runs the block's first nFrames mod 4
 * samples singly, hands a multiple of eight to ProcessWide when the wide lanes fit, and finishes
 * four at a time. The frame owns the rings and damping state.
 */
#include "fdn/FDNDecayHouseholderKron.h"

#include <cmath>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"

namespace orlune {

FDNDecayHouseholderKron::FDNDecayHouseholderKron(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                                 int32_t maxBlock)
    : frame(delays, maxBlock, fdn::kPlainLineMargin),
      stages(static_cast<int32_t>(std::log2(static_cast<double>(delays.size())) * 0.5)),
      mixA(delays.size(), 0.0f),
      mixB(delays.size(), 0.0f),
      mixA4(delays.size(), Float4{0.0f, 0.0f, 0.0f, 0.0f}),
      mixB4(delays.size(), Float4{0.0f, 0.0f, 0.0f, 0.0f}),
      mixA8(delays.size()),
      mixB8(delays.size()) {
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHouseholderKron::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    if (nFrames <= 0 || frame.Count() == 0) return;  // an empty network does nothing
    frame.AssertBlock(nFrames);
    // Each case pairs N with its stage count log4 N. Powers of four above 1024 and all other
    // counts go through TickOne.
    switch (frame.Count()) {
        case 4: ProcessFixed<4, 1>(in, out, nFrames); break;
        case 16: ProcessFixed<16, 2>(in, out, nFrames); break;
        case 64: ProcessFixed<64, 3>(in, out, nFrames); break;
        case 256: ProcessFixed<256, 4>(in, out, nFrames); break;
        case 1024: ProcessFixed<1024, 5>(in, out, nFrames); break;
        default:
            for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k]);
            break;
    }
}

float FDNDecayHouseholderKron::TickOne(float x) {
    const int32_t n = frame.Count();
    frame.WriteInput(x / static_cast<float>(n));
    for (int32_t i = 0; i < n; ++i) mixA[static_cast<size_t>(i)] = mixB[static_cast<size_t>(i)] = frame.Tap(i);
    // Both buffers hold the taps, so rows past the last full group come out unmixed.
    const float* m = fdn::KroneckerHouseholder(mixA.data(), mixB.data(), n, stages);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += frame.DampAndWrite(i, m[i]);
    // Advancing only after every line is written keeps all taps of this step on the same time
    // position.
    frame.Advance(1);
    return sum;
}

template <int32_t N, int32_t Stages>
void FDNDecayHouseholderKron::ProcessFixed(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    // Example: nFrames 13 gives head 1; with wide lanes, (13 - 1) / 8 * 8 = 8, so ProcessWide
    // covers samples 1 to 8 and the four-sample loop takes 9 to 12.
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    constexpr float kInputScale = 1.0f / static_cast<float>(N);  // exact: N is a power of two
    int32_t from = head;
    if constexpr (N >= 16) {
        if (frame.WideLanesFit()) {
            from += (nFrames - head) / 8 * 8;
            // ProcessWide's last argument is an end index, so it runs from head up to from.
            ProcessWide<N, Stages>(in, out, head, from);
        }
    }
    Float4* a = mixA4.data();
    Float4* b = mixB4.data();
    for (int32_t k = from; k < nFrames; k += 4) {
        // Four consecutive inputs enter as one Float4, one lane per time step; delays of at least
        // 4 keep a group's taps clear of what it writes.
        frame.WriteInput4(LoadFloat4(in.data() + k) * kInputScale);
        // Rows are lines, lanes are time steps: the mixing works on whole rows.
        for (int32_t i = 0; i < N; ++i) a[i] = frame.Tap4(i);
        Float4* m = fdn::KroneckerHouseholder<N, Stages>(a, b);
        Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t g = 0; g < N; g += 4) {
            // N is a power of four, so groups of four rows never overrun.
            frame.DampAndWriteGroup4(g, m + g);
            for (int32_t i = g; i < g + 4; ++i) sum += m[i];
        }
        // Lane j of sum is the output of sample k + j.
        StoreFloat4(out.data() + k, sum);
        frame.Advance(4);
    }
}

// The four-sample loop on eight lanes, each lane rounding as the four-sample one.
template <int32_t N, int32_t Stages>
ORLUNE_AVX2_KERNEL void FDNDecayHouseholderKron::ProcessWide(const SampleBlock& in, SampleBlock& out, int32_t from,
                                                             int32_t nFrames) {
    constexpr float kInputScale = 1.0f / static_cast<float>(N);
    Float8* a = mixA8.data();
    Float8* b = mixB8.data();
    for (int32_t k = from; k < nFrames; k += 8) {
        frame.WriteInput8(LoadFloat8(in.data() + k) * kInputScale);
        for (int32_t i = 0; i < N; ++i) a[i] = frame.Tap8(i);
        Float8* m = fdn::KroneckerHouseholder<N, Stages>(a, b);
        Float8 sum = SplatFloat8(0.0f);
        // N is at least 16 here, so groups of eight rows divide it.
        for (int32_t g = 0; g < N; g += 8) {
            frame.DampAndWriteGroup8(g, m + g);
            for (int32_t i = g; i < g + 8; ++i) sum += m[i];
        }
        StoreFloat8(out.data() + k, sum);
        frame.Advance(8);
    }
}

void FDNDecayHouseholderKron::Reset() {
    // The base state is reset first, then the frame's rings and damping state are cleared.
    IIRFilter::Reset();
    frame.Clear();
}

void FDNDecayHouseholderKron::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNDecayHouseholderKron::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

}  // namespace orlune
