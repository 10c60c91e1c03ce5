#pragma once
// Direct convolution with a short response (the HRTF renderers' 1 to a few dozen taps):
//
//     y[m] = h[0] x[m] + h[1] x[m - 1] + ... + h[L - 1] x[m - L + 1],   m = 0 .. count - 1,
//
// summed in ascending k with a separate product and sum per tap, exactly as a plain loop
// over the taps rounds. The caller provides x[-(L - 1) .. count - 1] (zeros where the
// signal has none), so a full linear convolution of a block is this over a zero-padded copy.
// Outputs are kept in registers over all taps (several vectors at a time). The kernels
// are chosen once, by the widest instructions the processor has: AVX-512F, AVX2, or the
// SSE2 that every x86-64 processor has; all give the same bits (no fused multiply-add,
// but for the fused forms below).
// Stateless.

#include <cstdint>

namespace orlune {

class ShortConvolution {
public:
    // y[m] = the sum above; y must not overlap x.
    static void Run(const float* x, const float* h, int32_t L, float* y, int32_t count) { kernels_.run(x, h, L, y, count); }
    // y[m] = y[m] + the sum above.
    static void RunAdd(const float* x, const float* h, int32_t L, float* y, int32_t count) { kernels_.add(x, h, L, y, count); }

    // Run and RunAdd with every product after the first fused into its sum (one rounding in
    // place of two, in the same order: within a few units in the last place of theirs), where
    // the AVX-512F kernels serve L (1 to 16, 32, 64); elsewhere Run's and RunAdd's bits.
    static void RunFused(const float* x, const float* h, int32_t L, float* y, int32_t count) {
        kernels_.runFused(x, h, L, y, count);
    }
    static void RunAddFused(const float* x, const float* h, int32_t L, float* y, int32_t count) {
        kernels_.addFused(x, h, L, y, count);
    }
    // y[m] = (((y[m] + sum for x[0], h[0]) + sum for x[1], h[1]) + ...) over `sets` pairs of
    // signal and response, each x[i] as x above, the outputs kept in registers across the
    // pairs: the same bits as RunAddFused for each pair in turn.
    static void RunAddMany(const float* const* x, const float* const* h, int32_t sets, int32_t L, float* y,
                           int32_t count) {
        kernels_.addMany(x, h, sets, L, y, count);
    }

    // y[m] = y[m] + (((0 + sum for x[0], h[0]) + sum for x[1], h[1]) + ...): RunAddMany's
    // sums totalled apart from y and added to it once (as a bus adds into a mix).
    static void RunAddManyApart(const float* const* x, const float* const* h, int32_t sets, int32_t L, float* y,
                                int32_t count) {
        kernels_.addManyApart(x, h, sets, L, y, count);
    }

    // Kernels in use (a ProcessorTier) and the widest this processor runs.
    static int32_t Tier() { return kernels_.tier; }
    static int32_t WidestTier();
    // Uses the kernels of a tier up to the widest (false, and no change, above it); for
    // tests that compare them.
    static bool SelectTier(int32_t tier);

private:
    using Kernel = void (*)(const float* x, const float* h, int32_t L, float* y, int32_t count);
    using ManyKernel = void (*)(const float* const* x, const float* const* h, int32_t sets, int32_t L, float* y,
                                int32_t count);
    struct Kernels {
        Kernel run;
        Kernel add;
        Kernel runFused;
        Kernel addFused;
        ManyKernel addMany;
        ManyKernel addManyApart;
        int32_t tier;
    };
    static Kernels Choose(int32_t tier);
    static Kernels kernels_;
};

}  // namespace orlune
