#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dsp/ProcessorTier.h"

using namespace orlune;

namespace {

// The widest tier from the processor's own feature bits, read here with cpuid: AVX2 counts
// with FMA and with the operating system saving the AVX registers (XCR0 bits 1 and 2),
// AVX-512F with it saving the AVX-512 state too (bits 5 to 7).
int32_t TierFromCpuid() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return ProcessorTier::kSse2;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_FMA)) return ProcessorTier::kSse2;
    uint32_t xcr0 = 0, high = 0;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    if ((xcr0 & 0x6) != 0x6 || !__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX2)) return ProcessorTier::kSse2;
    return (xcr0 & 0xE6) == 0xE6 && (b & bit_AVX512F) ? ProcessorTier::kAvx512 : ProcessorTier::kAvx2;
}

}  // namespace

TEST(ProcessorTier, DetectionAgreesWithTheProcessorsFeatureBits) {
    EXPECT_EQ(ProcessorTier::Detected(), TierFromCpuid());
    // Without a cap the kernels use all of it.
    const char* cap = std::getenv("ORLUNE_CPU_TIER");
    if (!cap || !*cap) {
        EXPECT_EQ(ProcessorTier::Widest(), ProcessorTier::Detected());
    }
    EXPECT_LE(ProcessorTier::Widest(), ProcessorTier::Detected());
}

// A cap lowers the tier and never raises it; no cap, or an empty one, leaves it; anything
// else is reported on standard error and leaves it.
TEST(ProcessorTier, ACapLowersTheTierAndAnUnknownOneIsReported) {
    constexpr int32_t kSse2 = ProcessorTier::kSse2, kAvx2 = ProcessorTier::kAvx2, kAvx512 = ProcessorTier::kAvx512;
    const struct {
        int32_t detected;
        const char* cap;
        int32_t expected;
        bool reported;
    } cases[] = {
        {kAvx512, nullptr, kAvx512, false}, {kAvx2, "", kAvx2, false},
        {kAvx512, "sse2", kSse2, false},    {kAvx512, "avx2", kAvx2, false},  {kAvx512, "avx512", kAvx512, false},
        {kAvx2, "avx512", kAvx2, false},    {kSse2, "avx2", kSse2, false},    {kAvx2, "sse2", kSse2, false},
        {kAvx512, "avx", kAvx512, true},    {kAvx2, "SSE2", kAvx2, true},     {kAvx2, "sse2 ", kAvx2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "detected " << c.detected << ", cap " << (c.cap ? c.cap : "(none)"));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ProcessorTier::Capped(c.detected, c.cap), c.expected);
        const std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(!text.empty(), c.reported) << text;
        if (c.reported) {
            EXPECT_NE(text.find(std::string("ORLUNE_CPU_TIER=") + c.cap), std::string::npos) << text;
        }
    }
    EXPECT_STREQ(ProcessorTier::Name(kAvx2), "avx2");
}
