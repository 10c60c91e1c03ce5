#pragma once
// The per-bin arithmetic of the phase-vocoder pitch shifter, many bins at a time.
//
// Analyse: magnitude and phase of each bin (first-order arctangent), and its phase advance
// over one hop unwrapped around the advance expected of the bin, from the phase the bin had
// in the frame before (lastPhase, which then takes the new phase).
// Synthesise: integrates each bin's synthesis phase (sumPhase, kept in [0, 2 pi)) and
// builds the output bin from the sine and cosine tables (32768 entries a cycle).
//
// Every lane computes exactly what the scalar loop does, operation by operation and in the
// same precision (no fused multiply-add), so the results are the same bits in every tier.
// The kernels are chosen once, by the widest instructions the processor has (AVX-512F,
// AVX2 or the SSE2 every x86-64 processor has). Arrays of n values each; outputs must not overlap
// inputs except where named in-out. Stateless.

#include <cstdint>

namespace orlune {

class PhaseVocoderBins {
public:
    static constexpr int32_t kTableLength = 32768;

    // magnitude, lastPhase (in-out) and advance for bins re/im; expected[k] is the advance
    // the bin's centre frequency makes over a hop (less pi).
    static void Analyse(const float* re, const float* im, const float* expected, float* lastPhase, float* magnitude,
                        float* advance, int32_t n) {
        kernels_.analyse(re, im, expected, lastPhase, magnitude, advance, n);
    }
    // sumPhase (in-out) += frequency, wrapped; outRe/outIm = magnitude times the table
    // cosine/sine at that phase.
    static void Synthesise(const float* frequency, const float* magnitude, const float* cosTable, const float* sinTable,
                           float* sumPhase, float* outRe, float* outIm, int32_t n) {
        kernels_.synthesise(frequency, magnitude, cosTable, sinTable, sumPhase, outRe, outIm, n);
    }

    // Kernels in use (a ProcessorTier); for tests, the use of a tier up to the widest
    // (false, and no change, above it).
    static int32_t Tier() { return kernels_.tier; }
    static bool SelectTier(int32_t tier);

private:
    using AnalyseKernel = void (*)(const float*, const float*, const float*, float*, float*, float*, int32_t);
    using SynthesiseKernel = void (*)(const float*, const float*, const float*, const float*, float*, float*, float*,
                                      int32_t);
    struct Kernels {
        AnalyseKernel analyse;
        SynthesiseKernel synthesise;
        int32_t tier;
    };
    static Kernels Choose(int32_t tier);
    static Kernels kernels_;
};

}  // namespace orlune
