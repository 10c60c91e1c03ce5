#include "dsp/IIRFilterBiquad.h"

#include <cmath>

namespace orlune {

namespace {

float GainFactor(float gainDb) {
    // 10^(dB/40): the square root of the linear gain.
    return static_cast<float>(std::pow(10.0, static_cast<double>(gainDb * 0.025f)));
}

// What the matched designs derive from the poles: p = 1 + a1 + a2, m = 1 - a1 + a2,
// A2 = -4 a2 and phi1 = sin^2(w0 / 2), and the terms built from them.
struct MatchedTerms {
    double phi0, phi1, A0, A1, A2, R1;
};

MatchedTerms Terms(double p, double m, double A2, double phi1) {
    MatchedTerms t{};
    t.phi1 = phi1;
    t.phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * t.phi0 * phi1;
    t.A0 = p * p;
    t.A1 = m * m;
    t.A2 = A2;
    t.R1 = t.A0 * t.phi0 + t.A1 * phi1 + A2 * phi2;
    return t;
}

// The band-pass's zeros; false, with nothing written, when rounding has left an argument
// of a square root below zero.
bool BandPassZeros(const MatchedTerms& t, double& nb0, double& nb1, double& nb2) {
    const double R2 = (t.A1 - t.A0) + 4.0 * (t.phi0 - t.phi1) * t.A2;
    const double B2 = (t.R1 - R2 * t.phi1) / (4.0 * t.phi1 * t.phi1);
    const double B1 = R2 + 4.0 * (t.phi1 - t.phi0) * B2;
    if (!(B1 >= 0.0)) return false;
    const double b1 = -0.5 * std::sqrt(B1);
    const float b1f = static_cast<float>(b1);
    const double b0Squared = static_cast<double>(b1f * b1f) + B2;
    if (!(b0Squared >= 0.0)) return false;
    nb1 = b1;
    nb0 = 0.5 * (std::sqrt(b0Squared) - b1);
    nb2 = -nb0 - nb1;
    return true;
}

}  // namespace

void IIRFilterBiquad::SetParams(int32_t newType, float gainDb, float frequency, float sampleRate, float q) {
    type = newType;
    const float w0 = static_cast<float>(static_cast<double>(frequency) * 6.283185307179586 / static_cast<double>(sampleRate));
    if (newType >= kLowPass && newType <= kHighShelf) {
        DesignCookbook(newType, gainDb, w0, q);
    } else if (newType >= kMatchedLowPass && newType <= kMatchedPeaking) {
        DesignMatched(newType, gainDb, w0, q);
    } else {
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
    }
}

void IIRFilterBiquad::DesignCookbook(int32_t t, float gainDb, float w0, float q) {
    const float alpha = std::sin(w0) * (0.5f / q);
    const float c = std::cos(w0);
    const float A = GainFactor(gainDb);
    const float sqA2alpha = 2.0f * std::sqrt(A) * alpha;
    float nb0 = 1.0f, nb1 = 0.0f, nb2 = 0.0f;
    float na0 = 1.0f + alpha, na1 = -2.0f * c, na2 = 1.0f - alpha;
    switch (t) {
        case kLowPass:
            nb0 = (1.0f - c) * 0.5f;
            nb1 = 1.0f - c;
            nb2 = (1.0f - c) * 0.5f;
            break;
        case kHighPass:
            nb0 = (1.0f + c) * 0.5f;
            nb1 = -(1.0f + c);
            nb2 = (1.0f + c) * 0.5f;
            break;
        case kBandPass:
            nb0 = alpha;
            nb1 = 0.0f;
            nb2 = -alpha;
            break;
        case kNotch:
            nb0 = 1.0f;
            nb1 = -2.0f * c;
            nb2 = 1.0f;
            break;
        case kAllpass:
            nb0 = 1.0f - alpha;
            nb1 = -2.0f * c;
            nb2 = 1.0f + alpha;
            break;
        case kPeaking:
            nb0 = 1.0f + alpha * A;
            nb1 = -2.0f * c;
            nb2 = 1.0f - alpha * A;
            na0 = 1.0f + alpha / A;
            na2 = 1.0f - alpha / A;
            break;
        case kLowShelf:
            nb0 = A * ((A + 1.0f) - (A - 1.0f) * c + sqA2alpha);
            nb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) - (A - 1.0f) * c - sqA2alpha);
            na0 = (A + 1.0f) + (A - 1.0f) * c + sqA2alpha;
            na1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            na2 = (A + 1.0f) + (A - 1.0f) * c - sqA2alpha;
            break;
        default:  // kHighShelf
            nb0 = A * ((A + 1.0f) + (A - 1.0f) * c + sqA2alpha);
            nb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) + (A - 1.0f) * c - sqA2alpha);
            na0 = (A + 1.0f) - (A - 1.0f) * c + sqA2alpha;
            na1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            na2 = (A + 1.0f) - (A - 1.0f) * c - sqA2alpha;
            break;
    }
    const float inv = 1.0f / na0;
    b0 = nb0 * inv;
    b1 = nb1 * inv;
    b2 = nb2 * inv;
    a1 = na1 * inv;
    a2 = na2 * inv;
}

// Magnitude-matched designs: impulse-invariant poles of the analogue prototype, zeros
// chosen so that the digital magnitude equals the analogue one at 0 Hz, at the Nyquist
// frequency and at the design frequency.
void IIRFilterBiquad::DesignMatched(int32_t t, float gainDb, float w0, float q) {
    const double zeta = 0.5 / static_cast<double>(q);
    const double w = w0;
    const double decay = std::exp(-zeta * w);
    const double osc = zeta <= 1.0 ? std::cos(std::sqrt(1.0 - zeta * zeta) * w) : std::cosh(std::sqrt(zeta * zeta - 1.0) * w);
    const double poleA1 = -2.0 * decay * osc, poleA2 = std::exp(-2.0 * zeta * w);
    const float na1 = static_cast<float>(poleA1);
    const float na2 = static_cast<float>(poleA2);

    const float s = std::sin(w0 * 0.5f);
    const float p = na1 + 1.0f + na2;
    const float m = 1.0f - na1 + na2;
    const MatchedTerms terms = Terms(p, m, static_cast<double>(na2 * -4.0f), static_cast<double>(s * s));
    const double phi0 = terms.phi0, phi1 = terms.phi1;
    const double A0 = terms.A0, A1 = terms.A1, A2 = terms.A2;
    double R1 = terms.R1;

    double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0;
    switch (t) {
        case kMatchedLowPass: {
            const double B1 = (R1 * static_cast<double>(q * q) - A0 * phi0) / phi1;
            nb0 = (std::sqrt(B1) + p) * 0.5;
            nb1 = p - nb0;
            nb2 = 0.0;
            break;
        }
        case kMatchedHighPass:
            nb0 = std::sqrt(R1) * q * 0.25 / phi1;
            nb1 = -2.0 * nb0;
            nb2 = nb0;
            break;
        case kMatchedBandPass:
            // Low in a high rate's band with a low Q (250 Hz at 192 kHz, Q 0.065 to 0.09)
            // B1 is the small difference of terms near 1 / phi1^2, and the rounding of the
            // poles and of p, m and phi1 to single precision can leave a square negative.
            // Then the same design in double precision from the unrounded poles, which
            // reaches the asked-for band-pass; should even that fail, the zeros stay 0
            // (silence, never a NaN in the filter's state).
            if (!BandPassZeros(terms, nb0, nb1, nb2)) {
                const double sd = std::sin(w * 0.5);
                BandPassZeros(Terms(poleA1 + 1.0 + poleA2, 1.0 - poleA1 + poleA2, poleA2 * -4.0, sd * sd), nb0, nb1,
                              nb2);
            }
            break;
        default: {  // kMatchedPeaking
            // The matching equations hold for squared magnitudes, so the squared linear
            // gain scales the prototype's terms: the design frequency reaches 10^(dB/20).
            const float A = GainFactor(gainDb);
            const float G = A * A;
            const double G2 = static_cast<double>(G) * G;
            R1 *= G2;
            const double R2 = ((A1 - A0) + 4.0 * (phi0 - phi1) * A2) * G2;
            const double B0 = A0;
            const double B2 = (R1 - R2 * phi1 - B0) / (4.0 * phi1 * phi1);
            const double B1 = R2 + B0 + 4.0 * (phi1 - phi0) * B2;
            const double absP = std::fabs(static_cast<double>(p));
            const double W = 0.5 * (absP + std::sqrt(B1));
            nb0 = 0.5 * (W + std::sqrt(W * W + B2));
            nb1 = 0.5 * (absP - std::sqrt(B1));
            nb2 = -B2 / (4.0 * nb0);
            break;
        }
    }
    a1 = na1;
    a2 = na2;
    b0 = static_cast<float>(nb0);
    b1 = static_cast<float>(nb1);
    b2 = static_cast<float>(nb2);
}

void IIRFilterBiquad::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    if (n <= 2) {
        for (int32_t k = 0; k < n; ++k) out[k] = Tick(in[k]);
        return;
    }
    // The previous inputs are kept in locals, so the block may run in place.
    float xm1 = x1, xm2 = x2, ym1 = y1, ym2 = y2;
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    if (type == kLowPass || type == kHighPass) {
        // b2 equals b0: the two outer inputs are added first.
        for (int32_t k = 0; k < n; ++k) {
            const float x = in[k];
            const float y = (x + xm2) * c0 + c1 * xm1 - d1 * ym1 - d2 * ym2;
            out[k] = y;
            xm2 = xm1;
            xm1 = x;
            ym2 = ym1;
            ym1 = y;
        }
    } else {
        for (int32_t k = 0; k < n; ++k) {
            const float x = in[k];
            const float y = ((c1 * xm1 + c0 * x) + c2 * xm2) - d1 * ym1 - d2 * ym2;
            out[k] = y;
            xm2 = xm1;
            xm1 = x;
            ym2 = ym1;
            ym1 = y;
        }
    }
    x1 = xm1;
    x2 = xm2;
    y1 = ym1;
    y2 = ym2;
}

}  // namespace orlune
