/*
 * Tests a reverb mode built by Make from a Settings bundle, with room dimensions {7, 9, 8} and
 * only the Y pan exposed. The tests cover how the 64-point lattice is indexed, how delays are
 * drawn as primes, and that setters reach the network only after Update. They also check stereo
 * routing and pan weights, tail colour and low-band decay under opacity, direction and swept taps,
 * silence after Reset with the host phase passed through, and bounded output under long noise.
 * Centroid and LowBandDecay reduce rendered impulse responses to numbers that are compared across
 * settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/GeneratePrimes.h"
#include "dsp/RealFFT.h"
#include "reverb/ReverbPolyhymnia.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Database;
using test::Impulse;
using test::Render;
using test::Stereo;
using test::Sum;

namespace {

// Constructor arguments; each test copies these defaults and changes only the values it studies.
struct Settings {
    int32_t fs = 44100;
    int32_t block = 512;
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    float pan = 0.0f;
    float rate = 1.0f;  // "Osmosis Rate"
    float opacity = 0.5f;
    float direction = 0.5f;
    float reverbTime = 2.0f;
    float hf = 90.0f;  // "High Frequency Dampening"
};

// Converts "Reverb Time" into a decay rate of -60 / reverbTime (the default 2 s gives -30) and
// negates hf. The pan value fills the second slot of the pan vector.
std::unique_ptr<ReverbPolyhymnia> Make(const Settings& s) {
    return std::make_unique<ReverbPolyhymnia>(s.fs, s.block, Database(s.fs, s.block), s.seed, s.spatialization, s.spin,
                                              std::vector<float>{7.0f, 9.0f, 8.0f},
                                              std::vector<float>{0.0f, s.pan, 0.0f}, s.rate, s.opacity, s.direction,
                                              -60.0f / s.reverbTime, -s.hf);
}

// Power-weighted mean frequency of x[from, to) in Hz, from 4096-point frames.
double Centroid(const std::vector<float>& x, size_t from, size_t to, double fs) {
    // bins holds interleaved real and imaginary pairs, so it needs twice BinCount floats.
    RealFFT fft(4096);
    std::vector<float> bins(2 * static_cast<size_t>(fft.BinCount()));
    double weighted = 0.0, total = 0.0;
    // Frames do not overlap, and a tail shorter than 4096 samples is dropped: [24000, 72000) gives
    // 11 frames, and the last 3584 samples go unused.
    for (size_t at = from; at + 4096 <= to; at += 4096) {
        fft.Forward(x.data() + at, bins.data());
        // Bin 0 (DC) is skipped. Bin k sits at k·fs/4096 Hz, so at 48000 Hz bin 100 weighs in at
        // about 1171.9 Hz.
        for (int32_t k = 1; k < fft.BinCount(); ++k) {
            const double re = bins[2 * static_cast<size_t>(k)], im = bins[2 * static_cast<size_t>(k) + 1];
            weighted += (re * re + im * im) * k * fs / 4096.0;
            total += re * re + im * im;
        }
    }
    return weighted / total;
}

// Decay time of the octave band around 500 Hz, measured on the summed impulse response.
double LowBandDecay(const std::vector<float>& h, double fs) { return test::DecayTime(test::OctaveBand(h, 500.0, fs), fs); }

}  // namespace

TEST(ReverbPolyhymnia, LatticeIsAddressedByTheBitsOfTheIndex) {
    const std::vector<Point3> p = ReverbPolyhymnia::Lattice();
    ASSERT_EQ(p.size(), 64u);
    struct Case {
        size_t i;
        float x, y, z;
    };
    // Each axis takes a low bit (bits 0, 1, 2 for x, y, z) worth 1 and a high bit (bits 3, 4, 5)
    // worth 2, added to -1.5. For example, 36 = 32 + 4 sets both z bits, giving z = 1.5.
    for (const Case& c : {Case{0, -1.5f, -1.5f, -1.5f}, Case{7, -0.5f, -0.5f, -0.5f}, Case{8, 0.5f, -1.5f, -1.5f},
                          Case{63, 1.5f, 1.5f, 1.5f}, Case{1, -0.5f, -1.5f, -1.5f}, Case{36, -1.5f, -1.5f, 1.5f}}) {
        EXPECT_EQ(p[c.i].x, c.x) << c.i;
        EXPECT_EQ(p[c.i].y, c.y) << c.i;
        EXPECT_EQ(p[c.i].z, c.z) << c.i;
    }
    // The pairwise check proves that the 64 indices give 64 distinct points.
    for (size_t i = 0; i < 64; ++i) {
        for (size_t j = 0; j < i; ++j) {
            ASSERT_FALSE(p[i].x == p[j].x && p[i].y == p[j].y && p[i].z == p[j].z) << i << " " << j;
        }
    }
}

TEST(ReverbPolyhymnia, DelaysArePrimesUpToAQuarterBeyondTheTravelTime) {
    auto r = Make({});
    const VirtualSource& far = r->Sources().Sources()[63];
    // The far corner (1.5, 1.5, 1.5) scaled by the room dimensions 7, 9, 8 gives this position.
    EXPECT_EQ(far.roomPosition.x, 10.5f);
    EXPECT_EQ(far.roomPosition.y, 13.5f);
    EXPECT_EQ(far.roomPosition.z, 12.0f);
    EXPECT_NEAR(std::sqrt(10.5 * 10.5 + 13.5 * 13.5 + 12.0 * 12.0), 20.8926, 1e-4);
    EXPECT_EQ(far.distanceDelay, 2707);
    Int32Array primes;
    BitArray sieve;
    GeneratePrimes(4000, primes, sieve);
    const auto inWindow = [&](int32_t lo, int32_t hi) {
        return std::count_if(primes.begin(), primes.end(), [&](int32_t q) { return q >= lo && q <= hi; });
    };
    // Integer division gives 2707 / 4 = 676, so the far corner picks from [2707, 3383], which
    // holds 83 primes. The 4000 sieve covers this window.
    EXPECT_EQ(inWindow(2707, 3383), 83);
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t d = r->Sources().Sources()[static_cast<size_t>(i)].distanceDelay;
        const int32_t delay = r->Sources().Delays()[static_cast<size_t>(i)];
        // Every delay is a prime in [d, d + d/4], drawn from the seed.
        EXPECT_GE(delay, d) << i;
        EXPECT_LE(delay, d + d / 4) << i;
        EXPECT_TRUE(sieve.Test(delay)) << i;
    }
}

TEST(ReverbPolyhymnia, ModeValuesReachTheNetworkOnlyThroughItsModulation) {
    Settings s;
    s.rate = 10.0f;
    s.opacity = 0.0f;
    auto r = Make(s);
    // Opacity 0 and "Osmosis Rate" 10 give these modulation values, and the network's target depth
    // starts at its maximum.
    EXPECT_EQ(r->Modulation().rate, 0.1f);
    EXPECT_EQ(r->Modulation().depth, 1.0f);
    EXPECT_EQ(r->Modulation().aux1, 0.1f);
    EXPECT_EQ(r->Modulation().aux2, 0.5f);
    EXPECT_EQ(r->Network().Modulation().TargetDepth(), r->Network().Modulation().MaxDepth());
    const Int32Array delays = r->Sources().Delays();
    const SampleBlock a = r->Sources().DampingA(), b = r->Sources().DampingB();
    const float b0 = r->Network().Lowpass(20).b0;
    const float stage5 = r->Network().StageCos(5);

    r->SetOpacity(1.0f);
    r->SetOsmosisDirection(1.0f);
    EXPECT_EQ(r->Modulation().aux1, 1.0f);
    // Setters update Modulation() at once; the network's filters and stage coefficients change
    // only on Update.
    EXPECT_EQ(r->Network().Lowpass(20).b0, b0);  // a setter alone changes nothing
    r->Update();
    EXPECT_NE(r->Network().Lowpass(20).b0, b0);
    EXPECT_NE(r->Network().StageCos(5), stage5);
    // Opacity and direction leave the drawn delays and damping coefficients untouched.
    EXPECT_EQ(r->Sources().Delays(), delays);
    EXPECT_EQ(r->Sources().DampingA(), a);
    EXPECT_EQ(r->Sources().DampingB(), b);

    r->SetRandomSeed(216);
    r->Update();
    int32_t changed = 0;
    for (size_t i = 0; i < 64; ++i) changed += r->Sources().Delays()[i] != delays[i];
    // A new seed redraws nearly all delays (more than 56 of 64), and the network follows the new
    // set.
    EXPECT_GT(changed, 56);
    EXPECT_EQ(r->Network().Delays(), r->Sources().Delays());
}

// First sound of an impulse at 44100 Hz, seed 215: lines 28 and 49 share the shortest
// delay, 937 samples; line 28 (even) is heard on the left, line 49 (odd) on the right.
TEST(ReverbPolyhymnia, StereoPathSendsEvenLinesLeftAndOddLinesRightWeightedByThePan) {
    Settings s;
    const Stereo centre = Render(*Make(s), Impulse(1024), 512);
    for (size_t k = 0; k < 937; ++k) ASSERT_TRUE(centre.left[k] == 0.0f && centre.right[k] == 0.0f) << k;
    EXPECT_NEAR(centre.left[937], 0.0085708f, 5e-7f);
    EXPECT_NEAR(centre.right[937], 0.020372f, 5e-6f);
    s.pan = -99.0f;
    const Stereo panned = Render(*Make(s), Impulse(1024), 512);
    // A pan of -99 multiplies the left side by 1.99 and the right by 0.01; the two weights sum to
    // 2.
    EXPECT_NEAR(panned.left[937] / centre.left[937], 1.99f, 1e-5f);
    EXPECT_NEAR(panned.right[937] / centre.right[937], 0.01f, 1e-5f);
}

TEST(ReverbPolyhymnia, OpacityBrightensTheTailWhileTheLowBandDecayStays) {
    Settings s;
    s.fs = 48000;
    // At 48 kHz, 110000 samples is about 2.29 s, and the centroid window [24000, 72000) covers 0.5
    // s to 1.5 s.
    const size_t length = 110000;
    std::vector<double> centroid, decay;
    for (float opacity : {0.0f, 0.5f, 1.0f}) {
        s.opacity = opacity;
        const auto h = Sum(Render(*Make(s), Impulse(length), 512));
        centroid.push_back(Centroid(h, 24000, 72000, s.fs));
        decay.push_back(LowBandDecay(h, s.fs));
    }
    // Each step in opacity must brighten the tail (by 40 % from 0 to 0.5, then by 10 % more),
    // while the low-band decay stays within 3 % of the opacity 0.5 value.
    EXPECT_GT(centroid[1], 1.4 * centroid[0]);
    EXPECT_GT(centroid[2], 1.1 * centroid[1]);
    for (double t : decay) EXPECT_NEAR(t / decay[1], 1.0, 0.03);
    s.opacity = 0.5f;
    for (float direction : {0.0f, 1.0f}) {
        s.direction = direction;
        const auto h = Sum(Render(*Make(s), Impulse(length), 512));
        EXPECT_NEAR(LowBandDecay(h, s.fs) / decay[1], 1.0, 0.1) << direction;
    }
}

// Every tap reads 0 to 50 ms (25 ms on average) behind its delay while the damping is
// designed for the delay alone, so the low band rings longer than "Reverb Time" by the
// mean tap offset over the mean delay.
TEST(ReverbPolyhymnia, SweptTapsLengthenTheLowBandDecayByTheirMeanOffset) {
    Settings s;
    s.fs = 48000;
    for (float reverbTime : {2.0f, 4.0f}) {
        s.reverbTime = reverbTime;
        auto r = Make(s);
        double sum = 0.0;
        for (int32_t d : r->Sources().Delays()) sum += d;
        // A 25 ms mean offset is 1200 samples at 48 kHz, spread over 64 lines. If the delays
        // summed to 153600, the expected time would be 2 × (1 + 76800 / 153600) = 3 s.
        const double expected = reverbTime * (1.0 + 0.025 * s.fs * 64.0 / sum);
        // Renders 0.7 of the expected decay time, which is enough for the measurement.
        const auto h = Sum(Render(*r, Impulse(static_cast<size_t>(expected * 0.7 * s.fs)), 512));
        EXPECT_NEAR(LowBandDecay(h, s.fs) / expected, 1.0, 0.1) << reverbTime;
    }
}

TEST(ReverbPolyhymnia, EveryPathPlaysAndResetLeavesSilence) {
    // Covers the four combinations of spatialization and spin with 8192 frames of noise in
    // 512-frame blocks.
    test::ExpectEveryPathHeardAndResetSilent(
        [](bool spatial, bool spin) {
            Settings s;
            s.spatialization = spatial;
            s.spin = spin;
            return Make(s);
        },
        512, 8192);
    // The host position reaches the network's oscillator.
    auto r = Make({});
    r->SetModPhase(44100.0 * 25.0);  // a quarter of the 100 s period of "Osmosis Rate" 1
    EXPECT_NEAR(r->Network().Modulation().ModPhase(), M_PI / 2.0, 1e-4);
}

// Nearly lossless and undamped ("Reverb Time" 99 s, no high-frequency loss) under noise,
// at the extreme rates and blocks: the output stays finite and bounded.
TEST(ReverbPolyhymnia, LongNoiseStaysFiniteAndBounded) {
    struct Case {
        int32_t fs, block;
        float rate;
        double seconds;
    };
    // These cases take sample rates and block sizes to their extremes, with "Osmosis Rate" at 0 or
    // 10.
    const Case cases[] = {
        {8000, 8192, 0.0f, 30.0},  // blocks over a quarter second with the taps frozen
        {8000, 1, 10.0f, 10.0},
        {44100, 3, 0.0f, 2.0},
        {192000, 4096, 10.0f, 1.5},
    };
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.block = c.block;
        s.rate = c.rate;
        // A reverb time of 99 gives a decay rate of about -0.61, and hf 0 removes the
        // high-frequency loss, so the network loses almost nothing.
        s.reverbTime = 99.0f;
        s.hf = 0.0f;
        const Stereo out = Render(*Make(s), test::Noise(static_cast<size_t>(c.seconds * c.fs), 9), c.block);
        EXPECT_TRUE(test::AllFinite(out.left) && test::AllFinite(out.right)) << c.fs << " " << c.block;
        // The peak bound of 100 catches runaway growth across these long runs of noise (seed 9).
        EXPECT_LT(std::max(test::Peak(out.left), test::Peak(out.right)), 100.0f) << c.fs << " " << c.block;
    }
}
