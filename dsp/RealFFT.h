#pragma once
// Real discrete Fourier transforms of one fixed size N (a power of two, at least 64),
// planned at construction.
//
// Forward: N real samples to N/2 + 1 unscaled bins X[k] = sum x[n] e^(-j2pi kn/N), the
// imaginary parts of bin 0 and bin N/2 exactly zero; interleaved (re, im), or as two
// arrays (the Split forms, which the interleaved ones wrap).
// Inverse: those bins back to N real samples, scaled by 1/N, so Forward then Inverse
// returns the input; the imaginary parts of bin 0 and bin N/2 are ignored.
// HilbertImag: the imaginary part of the N-point analytic signal of a frame, i.e. its
// circular Hilbert transform at unit gain (cos -> sin; DC and N/2 give nothing).
//
// The transform is the kissfft library's real transform, bit for bit: both shifters of
// APLoopShifterIIR feed every pass of their loop through it, so their output hangs on the
// last bit of every bin and keeps the bits it has always had. Our own kernels repeat each of
// the library's rounding steps in its order (its decimation-in-time steps of radix 4 and 2,
// the real-input split, twiddles from double cos and sin rounded to float), four, eight or
// sixteen butterflies at a time (SSE2, AVX2 or AVX-512F, chosen once when the plug-in
// loads). Within 1e-6 of peak of an exact transform.
//
// Nothing allocates after construction. Input and output may not overlap. Not
// thread-safe: one object per user.

#include <cstdint>
#include <vector>

#include "dsp/SampleBlock.h"

namespace orlune {

class RealFFT {
public:
    explicit RealFFT(int32_t size);
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int32_t Size() const { return size; }
    int32_t BinCount() const { return size / 2 + 1; }

    // time: Size() floats; bins: 2 * BinCount() floats.
    void Forward(const float* time, float* bins);
    void Inverse(const float* bins, float* time);
    // re, im: BinCount() floats each.
    void ForwardSplit(const float* time, float* re, float* im);
    void InverseSplit(const float* re, const float* im, float* time);
    // frame, out: Size() floats each.
    void HilbertImag(const float* frame, float* out);

    // What the kernels work from: the complex size M = N/2, the inverse's 1/N, the steps of
    // the complex transform, outermost first (radix, length m of each sub-transform, stride
    // S = product of the radices outside it, `repeat`); per direction ([0] forward, [1]
    // inverse), each step's twiddles w^(q k S) for q = 1 .. radix - 1 as a run of m real
    // parts then m imaginary parts, each written `repeat` times in a row (S where S is
    // narrower than the widest lanes, so that lanes of consecutive k load them as they
    // stand; else 1), and the real split's M/2 twiddles (real parts, then imaginary parts);
    // four work arrays of M floats.
    struct Stage {
        int32_t radix, m, stride, twiddle, repeat;
    };
    struct Plan {
        int32_t half = 0;
        float scale = 0.0f;
        std::vector<Stage> stages;
        SampleBlock twiddles[2], split[2];
        SampleBlock work;
    };

    // Kernels in use (a ProcessorTier); for tests, the use of a tier up to the widest (false,
    // and no change, above it).
    static int32_t Tier() { return kernels_.tier; }
    static bool SelectTier(int32_t tier);

private:
    using ForwardKernel = void (*)(Plan&, const float*, float*, float*);
    using InverseKernel = void (*)(Plan&, const float*, const float*, float*);
    struct Kernels {
        ForwardKernel forward;
        InverseKernel inverse;
        int32_t tier;
    };
    static Kernels Choose(int32_t tier);
    static Kernels kernels_;

    void MakePlan();

    int32_t size;
    Plan plan;
    SampleBlock binRe, binIm;  // BinCount() each
};

}  // namespace orlune
