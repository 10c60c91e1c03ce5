#pragma once
// Room-acoustics measurements for tests: octave-band filtering of an impulse response and
// the decay time from the Schroeder backward integral, with a line fitted between two
// levels of the energy decay curve.

#include <cmath>
#include <cstddef>
#include <vector>

namespace orlune::test {

// Band-pass biquad, 0 dB at the centre, in double precision.
struct BandPass {
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    BandPass(double centre, double q, double sampleRate) {
        const double w0 = 2.0 * M_PI * centre / sampleRate;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double Tick(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The signal through two cascaded one-octave band-passes around centre Hz.
inline std::vector<double> OctaveBand(const std::vector<float>& h, double centre, double sampleRate) {
    BandPass first(centre, std::sqrt(2.0), sampleRate), second(centre, std::sqrt(2.0), sampleRate);
    std::vector<double> y(h.size());
    for (size_t i = 0; i < h.size(); ++i) y[i] = second.Tick(first.Tick(h[i]));
    return y;
}

// Energy decay curve in dB (0 dB at the start) from the Schroeder backward integral.
inline std::vector<double> EnergyDecayDb(const std::vector<double>& h) {
    std::vector<double> edc(h.size());
    double acc = 0.0;
    for (size_t i = h.size(); i-- > 0;) {
        acc += h[i] * h[i];
        edc[i] = acc;
    }
    const double total = edc.empty() ? 0.0 : edc[0];
    for (double& e : edc) e = (total > 0.0 && e > 0.0) ? 10.0 * std::log10(e / total) : -400.0;
    return edc;
}

// Time in seconds for a 60 dB fall, from a least-squares line through the energy decay
// curve between fromDb and toDb (e.g. -5 and -35). Returns 0 when the curve never
// reaches toDb.
inline double DecayTime(const std::vector<double>& h, double sampleRate, double fromDb = -5.0, double toDb = -35.0) {
    const std::vector<double> edc = EnergyDecayDb(h);
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    bool reached = false;
    for (size_t i = 0; i < edc.size(); ++i) {
        if (edc[i] > fromDb) continue;
        if (edc[i] < toDb) {
            reached = true;
            break;
        }
        const double t = static_cast<double>(i) / sampleRate;
        n += 1;
        sx += t;
        sy += edc[i];
        sxx += t * t;
        sxy += t * edc[i];
    }
    if (!reached || n < 2) return 0.0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

inline std::vector<double> ToDouble(const std::vector<float>& h) { return {h.begin(), h.end()}; }

}  // namespace orlune::test
