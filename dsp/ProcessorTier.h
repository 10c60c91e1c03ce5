#pragma once
// The instruction set the kernels use, read once when the plug-in loads: the widest this
// processor runs, or a narrower one named by the environment variable ORLUNE_CPU_TIER
// ("sse2", "avx2", "avx512"; never above what the processor runs). Kernels with wider
// forms compile each form with a target attribute and pick one by this tier, so the build
// itself stays baseline x86-64 and the plug-in loads on every x86-64 processor.
// Tiers are ordered: a processor that runs a tier runs every lower one. Stateless.

#include <cstdint>

namespace orlune {

class ProcessorTier {
public:
    static constexpr int32_t kSse2 = 0;    // every x86-64 processor
    static constexpr int32_t kAvx2 = 1;    // AVX2 with fused multiply-add
    static constexpr int32_t kAvx512 = 2;  // AVX-512F (with AVX2 and FMA)

    // The tier the kernels use: Detected(), capped by ORLUNE_CPU_TIER (read once, then cached).
    static int32_t Widest();
    // The widest tier this processor runs, whatever the cap (read once, then cached).
    static int32_t Detected();
    // Whether the kernels may use a tier (the check behind every kernel's tier choice in tests).
    static bool Runs(int32_t tier) { return tier >= kSse2 && tier <= Widest(); }

    // "sse2", "avx2", "avx512" (the cap's values); "" for no tier.
    static const char* Name(int32_t tier);
    // The tier a cap leaves of `detected`: the lower of the two where `cap` names a tier,
    // `detected` where it is null or empty, and `detected` with a line on standard error
    // where it names none.
    static int32_t Capped(int32_t detected, const char* cap);
};

}  // namespace orlune
