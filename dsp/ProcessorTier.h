#pragma once
// The widest instruction set this processor runs, read once when the plug-in loads. Kernels
// with wider forms compile each form with a target attribute and pick one by this tier, so
// the build itself stays baseline x86-64 and the plug-in loads on every x86-64 processor.
// Tiers are ordered: a processor that runs a tier runs every lower one. Stateless.

#include <cstdint>

namespace orlune {

class ProcessorTier {
public:
    static constexpr int32_t kSse2 = 0;    // every x86-64 processor
    static constexpr int32_t kAvx2 = 1;    // AVX2 with fused multiply-add
    static constexpr int32_t kAvx512 = 2;  // AVX-512F (with AVX2 and FMA)

    // The widest tier of this processor (read once, then cached).
    static int32_t Widest();
    // Whether this processor runs a tier (the check behind every kernel's tier choice in tests).
    static bool Runs(int32_t tier) { return tier >= kSse2 && tier <= Widest(); }
};

}  // namespace orlune
