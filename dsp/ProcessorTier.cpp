#include "dsp/ProcessorTier.h"

namespace orlune {

namespace {

int32_t ReadTier() {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2 && __builtin_cpu_supports("avx512f")) return ProcessorTier::kAvx512;
    if (avx2) return ProcessorTier::kAvx2;
    return ProcessorTier::kSse2;
}

}  // namespace

int32_t ProcessorTier::Widest() {
    static const int32_t tier = ReadTier();
    return tier;
}

}  // namespace orlune
