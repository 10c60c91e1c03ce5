#include "dsp/PhaseVocoderBins.h"

#include <immintrin.h>

#include <cmath>

#include "dsp/Float8.h"
#include "dsp/ProcessorTier.h"

namespace orlune {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kQuarterPi = kPi / 4.0;
// Maps a phase in radians to a table index: pi gives 16384.
constexpr double kTableScale = 5215.189175235227;  // 32768 / (2 pi)

// x truncated toward zero, less one when x is negative.
inline double FloorStep(double x) {
    // E.g. 2.7 gives 2 and −0.3 gives −1.
    const double t = std::trunc(x);
    return x < 0.0 ? t - 1.0 : t;
}

// The plain loops, bin by bin; the vector kernels do the same per lane.
void ScalarAnalyse(const float* re, const float* im, const float* expected, float* lastPhase, float* magnitude,
                   float* advance, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        // First-order arctangent approximation.
        const float ay = static_cast<float>(static_cast<double>(std::fabs(im[k])) + 1e-10);
        float phi;
        if (re[k] >= 0.0f) {
            // Equal parts, re = im > 0, give a ratio of 0 and phi = pi/4.
            phi = static_cast<float>(kQuarterPi - kQuarterPi * static_cast<double>(re[k] - ay) / static_cast<double>(re[k] + ay));
        } else {
            phi = static_cast<float>(3.0 * kQuarterPi - kQuarterPi * static_cast<double>(re[k] + ay) / static_cast<double>(ay - re[k]));
        }
        if (im[k] < 0.0f) phi = -phi;
        const double dd = phi - lastPhase[k] - expected[k];
        // Subtracts whole turns from the deviation, e.g. dd = 7.0 gives 7 − 6.283 = 0.717, then
        // adds the expected advance back.
        advance[k] = static_cast<float>(dd - FloorStep(dd * kInvTwoPi) * kTwoPi + expected[k]);
        lastPhase[k] = phi;
    }
}

void ScalarSynthesise(const float* frequency, const float* magnitude, const float* cosTable, const float* sinTable,
                      float* sumPhase, float* outRe, float* outIm, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const double sd = sumPhase[k] + frequency[k];
        sumPhase[k] = static_cast<float>(sd - FloorStep(sd * kInvTwoPi) * kTwoPi);
        // Rounded index, masked to the table: a phase just under 2 pi rounds to 32768 and wraps to
        // entry 0.
        const auto t = static_cast<int32_t>(static_cast<int64_t>(FloorStep(sumPhase[k] * kTableScale + 0.5)) &
                                            (PhaseVocoderBins::kTableLength - 1));
        outRe[k] = cosTable[t] * magnitude[k];
        outIm[k] = sinTable[t] * magnitude[k];
    }
}

namespace sse2 {
#include "dsp/LanesSse2.inc"
#include "dsp/PhaseVocoderBinsKernels.inc"
}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "dsp/LanesAvx2.inc"
#include "dsp/PhaseVocoderBinsKernels.inc"
}  // namespace avx2
#pragma GCC pop_options

// AVX-512F brings fused multiply-add with it: contraction is switched off so that every
// product is rounded before its sum, as in the other tiers.
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
namespace avx512 {
#include "dsp/LanesAvx512.inc"
#include "dsp/PhaseVocoderBinsKernels.inc"
}  // namespace avx512
#pragma GCC pop_options

}  // namespace

PhaseVocoderBins::Kernels PhaseVocoderBins::kernels_ = PhaseVocoderBins::Choose(ProcessorTier::Widest());

// Each tier pairs its own Analyse and Synthesise and records the tier that Tier reports.
PhaseVocoderBins::Kernels PhaseVocoderBins::Choose(int32_t tier) {
    if (tier >= ProcessorTier::kAvx512) return {&avx512::Analyse, &avx512::Synthesise, ProcessorTier::kAvx512};
    if (tier >= ProcessorTier::kAvx2) return {&avx2::Analyse, &avx2::Synthesise, ProcessorTier::kAvx2};
    // Any tier below AVX2 gets the SSE2 kernels.
    return {&sse2::Analyse, &sse2::Synthesise, ProcessorTier::kSse2};
}

bool PhaseVocoderBins::SelectTier(int32_t tier) {
    // A tier the processor cannot run leaves the kernels as they are.
    if (!ProcessorTier::Runs(tier)) return false;
    kernels_ = Choose(tier);
    return true;
}

}  // namespace orlune
