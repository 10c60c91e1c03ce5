#pragma once
// DC-blocking high-pass y[n] = (x[n] − x[n−1]) + R·y[n−1], R = 0.998 above 48 kHz and
// 0.995 otherwise (products in double precision).
//
// The base's arrays and histories stay empty; Reset (the base's) keeps y1 and x1, which
// owners may set directly. May run in place.

#include <cstdint>

#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"

namespace orlune {

class DCBlockIIR : public IIRFilter {
public:
    int32_t sampleRate = 44100;
    float y1 = 0.0f;  // last output
    float x1 = 0.0f;  // last input

    DCBlockIIR() = default;
    explicit DCBlockIIR(int32_t rate) : sampleRate(rate) {}

    // R of the recursion at this rate.
    double Pole() const { return sampleRate > 48000 ? 0.998 : 0.995; }
    // One step on a state (last input, last output) that the caller holds; owners that
    // run several filters in one loop call it, and Process does.
    static float Step(float x, float& xPrev, float& y, double R) {
        y = static_cast<float>(static_cast<double>(x - xPrev) + static_cast<double>(y) * R);
        xPrev = x;
        return y;
    }

    // The same step for four filters side by side, one per lane, each with its own state
    // and pole (R holds the poles of lanes 0, 1 and of lanes 2, 3): every lane rounds as Step.
    static Float4 Step4(Float4 x, Float4& xPrev, Float4& y, __m128d R01, __m128d R23) {
        const __m128 d = static_cast<__m128>(x - xPrev);
        const __m128 yPrev = static_cast<__m128>(y);
        const __m128d lo = _mm_add_pd(_mm_cvtps_pd(d), _mm_mul_pd(_mm_cvtps_pd(yPrev), R01));
        const __m128d hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(yPrev, yPrev)), R23));
        y = static_cast<Float4>(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        xPrev = x;
        return y;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override {
        if (nFrames <= 0) return;
        const double R = Pole();
        float xPrev = x1;
        float y = y1;
        for (int32_t k = 0; k < nFrames; ++k) out[k] = Step(in[k], xPrev, y, R);
        y1 = y;
        x1 = xPrev;
    }
};

}  // namespace orlune
