/*
 * Runs PhaseVocoderBins::Analyse and Synthesise under every processor tier from SSE2 to the
 * widest, over 938 frames of random spectra. Each result is checked against plain scalar loops,
 * and every output, plus the phase state carried from frame to frame, must match to the bit.
 * Analysis turns re/im into a magnitude and a phase advance, wrapped relative to an expected step
 * for each bin. Synthesis adds that advance to a running phase, wraps the phase, then looks up cos
 * and sin tables and scales them by the magnitude.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/PhaseVocoderBins.h"
#include "dsp/ProcessorTier.h"

using namespace orlune;

namespace {

constexpr int32_t kBins = 2049;
constexpr int32_t kFrames = 938;  // 10 s of 512-sample hops at 48 kHz

// The pitch shifter's bin loops as they were written before they were vectorised, kept
// here as the reference every tier must match bit for bit.
double FloorStep(double x) {
    // The floor is built from trunc, and a negative whole number also loses one: -2.0 gives -3.0,
    // where std::floor gives -2.0. The reference keeps this so it matches the tiers' bits.
    const double t = std::trunc(x);
    return x < 0.0 ? t - 1.0 : t;
}

void ReferenceAnalyse(const std::vector<float>& re, const std::vector<float>& im, std::vector<float>& lastPhase,
                      std::vector<float>& magnitude, std::vector<float>& advance) {
    constexpr double kPi = 3.141592653589793, kQuarterPi = kPi / 4.0;
    float expected = -3.1415927f;
    for (int32_t k = 0; k < kBins; ++k) {
        magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        // Adding 1e-10 keeps both re + ay and ay - re non-zero, so a zero bin divides by no zero.
        const float ay = static_cast<float>(static_cast<double>(std::fabs(im[k])) + 1e-10);
        float phi;
        // For re >= 0 this gives π/4 when re equals ay and near 0 when im is 0. The other branch
        // gives 3π/4 when re equals -ay.
        if (re[k] >= 0.0f) {
            phi = static_cast<float>(kQuarterPi - kQuarterPi * static_cast<double>(re[k] - ay) / static_cast<double>(re[k] + ay));
        } else {
            phi = static_cast<float>(3.0 * kQuarterPi - kQuarterPi * static_cast<double>(re[k] + ay) / static_cast<double>(ay - re[k]));
        }
        // -0.0f is not below zero, so a negative-zero imaginary part keeps a positive phase.
        if (im[k] < 0.0f) phi = -phi;
        const float d = phi - lastPhase[k] - expected;
        const double dd = d;
        // Subtracts whole multiples of 2π, counted by FloorStep in double, and then adds the
        // expected step back.
        advance[k] = static_cast<float>(dd - FloorStep(dd * 0.15915494309189535) * 2.0 * kPi + expected);
        lastPhase[k] = phi;
        // Accumulated in float as -π + k·π/4, the same way the `expected` table below is built, so
        // both paths see identical values for each bin.
        expected += static_cast<float>(kQuarterPi);
    }
}

void ReferenceSynthesise(const std::vector<float>& frequency, const std::vector<float>& magnitude,
                         const std::vector<float>& cosTable, const std::vector<float>& sinTable,
                         std::vector<float>& sumPhase, std::vector<float>& re, std::vector<float>& im) {
    constexpr double kPi = 3.141592653589793;
    for (int32_t k = 0; k < kBins; ++k) {
        const float s = sumPhase[k] + frequency[k];
        const double sd = s;
        sumPhase[k] = static_cast<float>(sd - FloorStep(sd * 0.15915494309189535) * 2.0 * kPi);
        // floor(x + 0.5) rounds to nearest. The mask keeps the index within 0..32767, and negative
        // values wrap through two's complement.
        const auto t = static_cast<int32_t>(static_cast<int64_t>(FloorStep(sumPhase[k] * 5215.189175235227 + 0.5)) & 32767);
        re[k] = cosTable[t] * magnitude[k];
        im[k] = sinTable[t] * magnitude[k];
    }
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // memcmp compares the bit patterns, so 0.0 against -0.0 counts as a mismatch even though ==
    // would pass it.
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Noise spectra with the values that take the other branches: zeros of both signs,
// negative real parts, values near the smallest normal float and large ones.
void NoiseSpectrum(std::mt19937& rng, std::vector<float>& re, std::vector<float>& im) {
    std::normal_distribution<float> g(0.0f, 30.0f);
    // Cases 0 to 4 each replace or scale one bin about once in 41 draws.
    std::uniform_int_distribution<int> pick(0, 40);
    for (int32_t k = 0; k < kBins; ++k) {
        re[k] = g(rng);
        im[k] = g(rng);
        switch (pick(rng)) {
            case 0: re[k] = 0.0f; break;
            case 1: im[k] = -0.0f; break;
            case 2: re[k] = -0.0f; im[k] = 0.0f; break;
            case 3: re[k] *= 1e-38f; break;
            case 4: im[k] *= 1e5f; break;
            default: break;
        }
    }
}

}  // namespace

// Analysis and synthesis of 10 s of noise frames, phases carried from frame to frame, in
// every tier this processor runs, against the plain loops.
TEST(PhaseVocoderBins, EveryTierMatchesThePlainLoopsBitForBit) {
    std::vector<float> cosTable(PhaseVocoderBins::kTableLength), sinTable(PhaseVocoderBins::kTableLength);
    for (int32_t k = 0; k < PhaseVocoderBins::kTableLength; ++k) {
        cosTable[k] = static_cast<float>(std::cos(2.0 * M_PI * k / PhaseVocoderBins::kTableLength));
        sinTable[k] = static_cast<float>(std::sin(2.0 * M_PI * k / PhaseVocoderBins::kTableLength));
    }
    std::vector<float> expected(kBins);
    // Built with the same float accumulation as ReferenceAnalyse, so the expected values passed to
    // Analyse equal the reference's values bit for bit.
    float e = -3.1415927f;
    for (float& v : expected) {
        v = e;
        e += static_cast<float>(M_PI / 4.0);
    }
    // SelectTier has to accept every tier up to Widest, and each tier is then checked on its own.
    for (int32_t tier = ProcessorTier::kSse2; tier <= ProcessorTier::Widest(); ++tier) {
        SCOPED_TRACE(tier);
        ASSERT_TRUE(PhaseVocoderBins::SelectTier(tier));
        // Reseeding for each tier gives every tier the same frames.
        std::mt19937 rng(11);
        // The phase states `last`/`lastRef` and `sum`/`sumRef` start at zero and persist across
        // frames, so any difference in one frame carries into later ones.
        std::vector<float> re(kBins), im(kBins), last(kBins, 0.0f), lastRef(kBins, 0.0f), mag(kBins), magRef(kBins),
            adv(kBins), advRef(kBins), sum(kBins, 0.0f), sumRef(kBins, 0.0f), outRe(kBins), outIm(kBins),
            outReRef(kBins), outImRef(kBins), freq(kBins);
        for (int32_t f = 0; f < kFrames; ++f) {
            NoiseSpectrum(rng, re, im);
            PhaseVocoderBins::Analyse(re.data(), im.data(), expected.data(), last.data(), mag.data(), adv.data(), kBins);
            ReferenceAnalyse(re, im, lastRef, magRef, advRef);
            ASSERT_TRUE(SameBits(mag, magRef)) << f;
            ASSERT_TRUE(SameBits(adv, advRef)) << f;
            ASSERT_TRUE(SameBits(last, lastRef)) << f;
            // Advances scaled as a transposition of 1.5 does.
            for (int32_t k = 0; k < kBins; ++k) freq[k] = adv[k] * 1.4983f;
            PhaseVocoderBins::Synthesise(freq.data(), mag.data(), cosTable.data(), sinTable.data(), sum.data(),
                                         outRe.data(), outIm.data(), kBins);
            ReferenceSynthesise(freq, mag, cosTable, sinTable, sumRef, outReRef, outImRef);
            ASSERT_TRUE(SameBits(sum, sumRef)) << f;
            ASSERT_TRUE(SameBits(outRe, outReRef)) << f;
            ASSERT_TRUE(SameBits(outIm, outImRef)) << f;
        }
    }
    // Leaves the widest tier selected, then checks that a tier beyond Widest is refused with
    // false.
    PhaseVocoderBins::SelectTier(ProcessorTier::Widest());
    EXPECT_FALSE(PhaseVocoderBins::SelectTier(ProcessorTier::Widest() + 1));
}
