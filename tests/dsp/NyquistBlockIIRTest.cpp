#include "dsp/NyquistBlockIIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace orlune;

namespace {

// Steady-state gain in dB of a sine at `hz` through a fresh block at `rate`, over the
// second half of two seconds.
double GainDb(int rate, double hz) {
    const int n = 2 * rate;
    std::vector<float> x(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) x[static_cast<size_t>(t)] = static_cast<float>(std::cos(2.0 * M_PI * hz * t / rate));
    std::vector<float> y(x.size());
    NyquistBlockIIR block(rate);
    // In uneven pieces, as blocks arrive.
    for (int t = 0; t < n;) {
        const int piece = std::min(n - t, 1 + (t % 511));
        block.Process(x.data() + t, y.data() + t, piece);
        t += piece;
    }
    double in = 0.0, out = 0.0;
    for (int t = n / 2; t < n; ++t) {
        in += static_cast<double>(x[static_cast<size_t>(t)]) * x[static_cast<size_t>(t)];
        out += static_cast<double>(y[static_cast<size_t>(t)]) * y[static_cast<size_t>(t)];
    }
    return 10.0 * std::log10(out / in + 1e-300);
}

}  // namespace

// Half the sample rate is gone; everything a listener hears passes unchanged.
TEST(NyquistBlockIIR, RemovesHalfTheSampleRateAndPassesTheRest) {
    struct Case {
        int rate;
        double hz;
        double leastDb, mostDb;
    };
    const Case cases[] = {
        {44100, 20.0, -0.01, 0.01},    {44100, 1000.0, -0.01, 0.01}, {44100, 19845.0, -0.01, 0.01},
        {44100, 22050.0, -3000.0, -60.0}, {44100, 22015.0, -4.0, -2.0},  // about 35 Hz below: -3 dB
        {96000, 20000.0, -0.01, 0.01}, {96000, 48000.0, -3000.0, -60.0}, {48000, 0.0, -0.01, 0.01},
    };
    for (const Case& c : cases) {
        const double db = GainDb(c.rate, c.hz);
        EXPECT_GE(db, c.leastDb) << c.rate << " Hz rate, " << c.hz << " Hz";
        EXPECT_LE(db, c.mostDb) << c.rate << " Hz rate, " << c.hz << " Hz";
    }
}
