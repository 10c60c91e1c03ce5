#pragma once
// The table that both forms of the damping design (dsp:: and fdn::CoefficientsFromDecay)
// pass: every pair of decay rates from no loss to the fastest the reverbs ask for, at every
// sample rate from 8000 to 192000 Hz, over line delays from 1 to 2^20 samples. For each
// design the one-pole y = b x - a y1 is stable (|a| < 1), its own state dies over one pass at
// least as fast as the louder end of the pass, the louder end keeps its gain and the quieter
// end is no louder than it. A design that holds every loop to a slowest decay (`slowest`, dB
// per second) is asked for that decay wherever a rate in the table is slower, and no mode of
// a loop of one line through it decays more slowly, the filter's own delay included: on the
// circle |z| = rho (rho^fs the slowest decay's gain) the pass gains at most 1. Where that
// takes more than the asked design, the louder end loses more than asked, the quieter end
// keeps its gain and the filter's state dies at the slowest decay.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orlune::test {

using DampingDesign = void (*)(float dbLow, float dbHigh, int32_t delay, int32_t refLength, float& a, float& b);

// Every delay up to 4096, then steps of about 0.2 % up to 2^20 (and 2^20 itself).
inline std::vector<int32_t> DesignDelays() {
    std::vector<int32_t> d;
    for (int32_t k = 1; k <= 4096; ++k) d.push_back(k);
    for (int32_t k = 4096; k < (1 << 20);) {
        k += std::max<int32_t>(1, k / 512);
        d.push_back(std::min(k, 1 << 20));
    }
    return d;
}

// Counts the designs that break one of the rules; prints the first few.
inline int CountBadDampingDesigns(DampingDesign design, float slowest = 0.0f) {
    // dB per second: no loss, "Reverb Time" 99 s (-60 / 99), the floor some modes keep at
    // the top, the default "High Frequency Dampening", its largest value, "Reverb Time"
    // 0.1 s, and a multiple of it.
    const float rates[] = {0.0f, -60.0f / 99.0f, -6.0f, -90.0f, -400.0f, -600.0f, -2400.0f};
    const int32_t sampleRates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    const std::vector<int32_t> delays = DesignDelays();
    int bad = 0;
    for (int32_t fs : sampleRates) {
        for (float dbLow : rates) {
            for (float dbHigh : rates) {
                for (int32_t delay : delays) {
                    float a = 0.0f, b = 0.0f;
                    design(dbLow, dbHigh, delay, fs, a, b);
                    // The gains asked for, in double precision.
                    const double seconds = static_cast<double>(delay) / fs;
                    const double g0 = std::pow(10.0, seconds * std::min(dbLow, slowest) / 20.0);
                    const double g1 = std::pow(10.0, seconds * std::min(dbHigh, slowest) / 20.0);
                    const double louder = std::max(g0, g1);
                    const double pole = std::fabs(static_cast<double>(a));
                    // Over one pass the state falls by |a|^delay; rounding of a allows a
                    // few units in the last place per sample.
                    const double stateLoss = pole > 0.0 ? delay * std::log(pole) : -1e30;
                    const bool stateDies = stateLoss <= std::log(std::max(louder, 1e-300)) + 1e-4 + delay * 2.4e-7;
                    // The louder end's gain: b / (1 - |a|) on the side of the pole. Near the
                    // unit circle the rounding of a weighs on 1 - |a|; below -240 dB per pass
                    // the single-precision product of the gains in b and the normalising
                    // sum's guard take their toll.
                    const double kept = static_cast<double>(b) / (1.0 - pole);
                    const double slack = 1e-4 + 3e-7 / std::max(1.0 - pole, 1e-30);
                    const bool louderKept = louder < 1e-12 || std::fabs(kept / louder - 1.0) <= slack;
                    const double quieter = static_cast<double>(b) / (1.0 + pole);
                    bool held = true, modesHeld = true;
                    if (slowest < 0.0f) {
                        const double lnRho = slowest * 0.05 * std::log(10.0) / fs;
                        const double rho = std::exp(lnRho);
                        // b / (1 - |a| / rho) <= rho^delay, within the rounding of the bound.
                        modesHeld = static_cast<double>(b) <= std::exp(lnRho * (delay - 1)) * (rho - pole) * (1.0 + 2e-6);
                        // The design the hold took: the quieter end as asked (or as the pole's
                        // bound left it), the louder end below what was asked.
                        const double askedQuieter = std::min(g0, g1);
                        held = pole <= rho && kept <= louder * (1.0 + slack) &&
                               (askedQuieter < 1e-30 || quieter >= askedQuieter * (1.0 - slack));
                    }
                    const bool asAsked = stateDies && louderKept;
                    const bool ok = std::isfinite(a) && std::isfinite(b) && pole < 1.0 && modesHeld &&
                                    (asAsked || (slowest < 0.0f && held)) && quieter <= kept * (1.0 + 1e-6);
                    if (!ok && ++bad <= 5) {
                        ADD_FAILURE() << fs << " Hz, " << dbLow << " / " << dbHigh << " dB/s, delay " << delay
                                      << ": a " << a << ", b " << b << ", asked " << g0 << " / " << g1;
                    }
                }
            }
        }
    }
    return bad;
}

}  // namespace orlune::test
