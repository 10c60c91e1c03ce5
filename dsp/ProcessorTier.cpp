/*
 * Detects the processor's widest tier once with the compiler's CPU-feature builtins, then applies
 * the ORLUNE_CPU_TIER cap once on top; both results sit in function-local statics, so later
 * changes to the environment have no effect.
 */
#include "dsp/ProcessorTier.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlune {

namespace {

// Indexed by tier value, so the order must match kSse2, kAvx2, kAvx512.
constexpr const char* kNames[] = {"sse2", "avx2", "avx512"};

int32_t ReadTier() {
    __builtin_cpu_init();
    // AVX2 without FMA counts as SSE2 only, and AVX-512F is used only when the AVX2 pair is also
    // present.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2 && __builtin_cpu_supports("avx512f")) return ProcessorTier::kAvx512;
    if (avx2) return ProcessorTier::kAvx2;
    return ProcessorTier::kSse2;
}

}  // namespace

int32_t ProcessorTier::Detected() {
    static const int32_t tier = ReadTier();
    return tier;
}

int32_t ProcessorTier::Widest() {
    static const int32_t tier = Capped(Detected(), std::getenv("ORLUNE_CPU_TIER"));
    return tier;
}

const char* ProcessorTier::Name(int32_t tier) { return tier >= kSse2 && tier <= kAvx512 ? kNames[tier] : ""; }

int32_t ProcessorTier::Capped(int32_t detected, const char* cap) {
    if (!cap || !*cap) return detected;
    for (int32_t tier = kSse2; tier <= kAvx512; ++tier) {
        if (!std::strcmp(cap, kNames[tier])) return std::min(tier, detected);
    }
    std::fprintf(stderr, "Orlune: ORLUNE_CPU_TIER=%s ignored (sse2, avx2 or avx512); the kernels use %s\n", cap,
                 Name(detected));
    return detected;
}

}  // namespace orlune
