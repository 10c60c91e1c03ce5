#pragma once
// Blocks the Nyquist frequency alone: y[n] = k (x[n] + x[n-1]) - R y[n-1], k = (1 + R) / 2,
// a zero at z = -1 and a pole at z = -R (the DC blocker turned about), R = 0.998 above
// 48 kHz and 0.995 otherwise (products in double precision). Gain 1 at 0 Hz; -3 dB about
// fs (1 - R) / (2 pi) below half the sample rate (35 Hz at 44100 Hz); within 0.01 dB below
// 0.9 of half the rate.
//
// Plain value, no allocation; Process may run in place (in == out) on blocks of any length.

#include <cstdint>

namespace orlune {

class NyquistBlockIIR {
public:
    explicit NyquistBlockIIR(int32_t sampleRate = 44100) : pole(sampleRate > 48000 ? 0.998 : 0.995) {}

    void Process(const float* in, float* out, int32_t n) {
        const double k = (1.0 + pole) * 0.5;
        for (int32_t t = 0; t < n; ++t) {
            const float x = in[t];
            y1 = static_cast<float>(k * static_cast<double>(x + x1) - pole * static_cast<double>(y1));
            x1 = x;
            out[t] = y1;
        }
    }
    void Reset() {
        x1 = 0.0f;
        y1 = 0.0f;
    }

private:
    double pole;
    float x1 = 0.0f;  // last input
    float y1 = 0.0f;  // last output
};

}  // namespace orlune
