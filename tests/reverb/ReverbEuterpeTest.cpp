#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/ToneProbe.h"
#include "reverb/ReverbEuterpe.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"
#include "spatial/HRTFIIR.h"

using namespace orlune;

using test::Database;
using test::Energy;
using test::Impulse;
using test::Render;
using test::Stereo;
using test::Sum;

namespace {

struct Settings {
    int32_t fs = 48000;
    int32_t block = 512;
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float pan = 0.0f;
    float pitch = 0.0f;  // "Pitch Shift", semitones
    int32_t slide = 0;   // "Pitch Slide", Hz
    float echo = 1.0f;
    float reverbTime = 2.0f;
    float hf = 30.0f;  // "High Frequency Dampening"
};

std::unique_ptr<ReverbEuterpe> Make(const Settings& s) {
    return std::make_unique<ReverbEuterpe>(s.fs, s.block, Database(s.fs, s.block), s.seed, s.spatialization, s.spin,
                                           s.scale, std::vector<float>{0.0f, s.pan, 0.0f}, s.pitch, s.slide, s.echo,
                                           -60.0f / s.reverbTime, -s.hf);
}

// First sample whose magnitude passes `floor`, or -1.
int32_t FirstArrival(const std::vector<float>& x, float floor = 0.0f) {
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::fabs(x[k]) > floor) return static_cast<int32_t>(k);
    }
    return -1;
}

// The shortest delay of lines [from, to) over the three groups.
int32_t ShortestDelay(const ReverbEuterpe& r, int32_t from, int32_t to) {
    int32_t best = INT32_MAX;
    for (int32_t g = 0; g < 3; ++g) {
        for (int32_t i = from; i < to; ++i) best = std::min(best, r.Group(g).Delays()[static_cast<size_t>(i)]);
    }
    return best;
}

bool IsPrime(int32_t x) {
    if (x < 2) return false;
    for (int32_t p = 2; p * p <= x; ++p) {
        if (x % p == 0) return false;
    }
    return true;
}

// Everything Update designs, to compare before and after a change.
struct Design {
    std::vector<Int32Array> delays;
    std::vector<SampleBlock> a, b;
    std::vector<int32_t> directions;
    Int32Array loopDelays;
    float loopA, loopB;

    explicit Design(const ReverbEuterpe& r) : loopDelays(r.LoopDelays()), loopA(r.Loop().damping->a), loopB(r.Loop().damping->b) {
        for (int32_t g = 0; g < 3; ++g) {
            delays.push_back(r.Network(g).Delays());
            a.push_back(r.Group(g).DampingA());
            b.push_back(r.Group(g).DampingB());
            for (int32_t i = 0; i < 16; ++i) directions.push_back(r.Group(g).Pair(i).Ear(0).Direction());
        }
    }
    bool operator==(const Design&) const = default;
};

// Indigo rebuilt from its parts, block by block: the loop, a network per group and a
// renderer pair per source. Binaural: every line through its pair, the three groups
// averaged. Spin: the send through all 48 pairs, averaged, feeds the loop; even lines left,
// odd lines right, the three groups averaged. With `blockers`, the loop's output passes a
// DC blocker at kNetworkSendCornerHz before the networks hear it and the output one at
// SendOutputDCBlock's corner; without, nothing is blocked anywhere.
class Rebuilt {
public:
    Rebuilt(const ReverbEuterpe& r, const Settings& s, bool blockers)
        : s(s),
          blockers(blockers),
          loop(r.LoopDelays(), -60.0f / s.reverbTime, -60.0f / s.reverbTime, ReverbEuterpe::AllpassGain(s.echo),
               0.125f, 0.125f, s.slide, ReverbEuterpe::PitchRatio(s.pitch), ReverbEuterpe::kLoopPeriod, s.fs),
          dcBlock(s.fs, s.block, ReverbEuterpe::kNetworkSendCornerHz) {
        for (int32_t g = 0; g < 3; ++g) {
            const VirtualSources& group = r.Group(g);
            nets.push_back(std::make_unique<FDNDecayHouseholderKron>(group.Delays(), group.DampingA(),
                                                                     group.DampingB(), s.block));
            for (size_t i = 0; i < 16; ++i) {
                const Point3 at = group.Sources()[i].latticePosition;
                Point3 facing = at;
                facing.Normalize();
                for (int32_t ear = 0; ear < 2; ++ear) {
                    auto& ears = ear == 0 ? left : right;
                    ears.push_back(std::make_unique<HRTFIIR>(Database(s.fs, s.block), facing, s.block, ear, 1.0f));
                    ears.back()->SetPosition(PanDirection(at, s.scale, {0.0f, s.pan, 0.0f}));
                }
                gains.push_back(16.0 / (1.0 + group.Delays()[i] / static_cast<double>(s.fs) * 340.29));
            }
        }
    }

    Stereo Render(const std::vector<float>& x) {
        const auto n = static_cast<size_t>(s.block);
        Stereo y;
        for (size_t pos = 0; pos < x.size(); pos += n) {
            SampleBlock in(n, 0.0f), l(n, 0.0f), r(n, 0.0f);
            std::copy_n(x.begin() + static_cast<long>(pos), std::min(n, x.size() - pos), in.begin());
            const auto lines = [&](SampleBlock& left, SampleBlock& right) { AddLines(in, left, right); };
            if (blockers) {
                dcBlock.AddOutput(l, r, s.block, lines);
            } else {
                lines(l, r);
            }
            y.left.insert(y.left.end(), l.begin(), l.end());
            y.right.insert(y.right.end(), r.begin(), r.end());
        }
        y.left.resize(x.size());
        y.right.resize(x.size());
        return y;
    }

private:
    // The spin path's send: `in` through all 48 pairs, averaged.
    SampleBlock SpinSend(const SampleBlock& in) {
        const int32_t n = s.block;
        SampleBlock send(in.size(), 0.0f), hl(in.size()), hr(in.size());
        for (size_t k = 0; k < 48; ++k) {
            left[k]->Process(in, hl, n);
            right[k]->Process(in, hr, n);
            for (int32_t t = 0; t < n; ++t) send[t] += (hl[t] + hr[t]) * 0.5f;
        }
        for (int32_t t = 0; t < n; ++t) send[t] /= 48.0f;
        return send;
    }

    // One block of the send through the loop and the networks, each line added to l and r.
    void AddLines(const SampleBlock& in, SampleBlock& l, SampleBlock& r) {
        const int32_t n = s.block;
        SampleBlock fed(in.size()), o(in.size()), line(in.size()), hl(in.size()), hr(in.size());
        loop.Process(s.spin ? SpinSend(in) : in, fed, n);
        if (blockers) dcBlock.BlockSend(fed, n);
        for (size_t g = 0; g < 3; ++g) {
            nets[g]->Process(fed, o, n);
            for (size_t i = 0; i < 16; ++i) {
                const size_t k = 16 * g + i;
                nets[g]->Line(static_cast<int32_t>(i)).ReadLatest(line, n);
                for (int32_t t = 0; t < n; ++t) line[t] *= static_cast<float>(gains[k]);
                if (s.spin) {
                    SampleBlock& side = i % 2 == 0 ? l : r;
                    for (int32_t t = 0; t < n; ++t) side[t] += line[t] / 3.0f;
                    continue;
                }
                left[k]->Process(line, hl, n);
                right[k]->Process(line, hr, n);
                for (int32_t t = 0; t < n; ++t) {
                    l[t] += hl[t] / 3.0f;
                    r[t] += hr[t] / 3.0f;
                }
            }
        }
    }

    Settings s;
    bool blockers;
    APLoopShifterIIR loop;
    SendOutputDCBlock dcBlock;
    std::vector<std::unique_ptr<FDNDecayHouseholderKron>> nets;
    std::vector<std::unique_ptr<HRTFIIR>> left, right;
    std::vector<double> gains;  // each line's distance gain, the output stage's numerator 16
};

// Third-octave band levels, in dB, of x from `from` to its end, for the bands from 50 Hz
// to 10 kHz: two cascaded band-passes per band, as an analyser's filters.
std::vector<double> ThirdOctaveLevels(const std::vector<float>& x, size_t from, int32_t fs) {
    const double q = std::sqrt(std::cbrt(2.0)) / (std::cbrt(2.0) - 1.0);
    std::vector<double> levels;
    for (int32_t k = -13; k <= 10; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        test::BandPass first(centre, q, fs), second(centre, q, fs);
        double e = 1e-30;
        for (size_t t = 0; t < x.size(); ++t) {
            const double y = second.Tick(first.Tick(x[t]));
            if (t >= from) e += y * y;
        }
        levels.push_back(10.0 * std::log10(e));
    }
    return levels;
}

// Chimes: three decaying tones struck one after another and two bursts of noise within
// the first three seconds, then two of silence.
std::vector<float> Chimes(int32_t fs) {
    const auto second = static_cast<size_t>(fs);
    std::vector<float> x(5 * second, 0.0f);
    const auto noise = test::Noise(second / 10, 4, 0.3);
    const double tones[] = {131.0, 196.0, 523.0};
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = i * second * 3 / 4;
        for (size_t t = 0; t < second; ++t) {
            const double time = static_cast<double>(t) / fs;
            x[at + t] += static_cast<float>(0.4 * std::exp(-4.0 * time) * std::sin(2.0 * M_PI * tones[i] * time));
        }
        if (i < 2) {
            for (size_t t = 0; t < noise.size(); ++t) x[at + second / 2 + t] += noise[t];
        }
    }
    return x;
}

// The settings of "Dark Chimes": an octave down and 40 Hz on every pass, long echoes.
Settings DarkChimes() {
    Settings s;
    s.spatialization = true;
    s.scale = {13.0f, 15.0f, 13.0f};
    s.pitch = -12.0f;
    s.slide = 40;
    s.echo = 0.8f;
    s.reverbTime = 4.5f;
    s.hf = 200.0f;
    return s;
}

}  // namespace

TEST(ReverbEuterpe, GroupsLieInTheThreePlanes) {
    for (int32_t g = 0; g < 3; ++g) {
        const std::vector<Point3> p = ReverbEuterpe::GroupLattice(g);
        ASSERT_EQ(p.size(), 16u);
        for (size_t i = 0; i < 16; ++i) {
            // Source 4 (u + 2) + (v + 2) at p = u + 0.5, q = v + 0.5.
            const float first = static_cast<float>(i / 4) - 1.5f, second = static_cast<float>(i % 4) - 1.5f;
            const Point3 expected = g == 0 ? Point3(first, second, 0.0f)
                                  : g == 1 ? Point3(first, 0.0f, second)
                                           : Point3(0.0f, first, second);
            EXPECT_EQ(p[i], expected) << g << " " << i;
        }
    }
}

// 48000 Hz, room 7 x 9 x 8 m, seed 215: every line a prime from [3/4 d, 3/4 d + d/2], the
// loop's eight allpasses primes from [G/2, G], and the same settings give the same room.
TEST(ReverbEuterpe, DelaysComeFromTheirWindowsAndDependOnlyOnTheSettings) {
    Settings s;
    auto r = Make(s);
    EXPECT_NEAR(r->LoopMeanDelay(), 1570.0, 0.05);
    for (int32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(r->Network(g).Delays(), r->Group(g).Delays());
        for (size_t i = 0; i < 16; ++i) {
            const int32_t d = r->Group(g).Sources()[i].distanceDelay;
            const int32_t delay = r->Group(g).Delays()[i];
            EXPECT_GE(delay, static_cast<int32_t>(0.75 * d)) << g << " " << i;
            EXPECT_LE(delay, static_cast<int32_t>(0.75 * d) + d / 2) << g << " " << i;
            EXPECT_TRUE(IsPrime(delay)) << g << " " << i;
        }
    }
    ASSERT_EQ(r->LoopDelays().size(), 8u);
    EXPECT_EQ(r->Loop().delays, r->LoopDelays());
    for (int32_t d : r->LoopDelays()) {
        EXPECT_GE(d, 785);
        EXPECT_LE(d, 1570);
        EXPECT_TRUE(IsPrime(d)) << d;
    }

    auto again = Make(s);
    r->SetPanDepth({0.0f, 40.0f, 0.0f});
    r->SetDecayRate(-7.0f);
    r->Update();
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(r->Group(g).Delays(), again->Group(g).Delays()) << g;
    EXPECT_EQ(r->LoopDelays(), again->LoopDelays());

    s.seed = 216;
    auto other = Make(s);
    EXPECT_NE(other->LoopDelays(), r->LoopDelays());
}

// One seeding draws the 48 lines group by group, then the loop: the groups do not restart
// the sequence, and the loop's lengths follow the seed.
TEST(ReverbEuterpe, OneGeneratorSequenceDrawsTheGroupsThenTheLoop) {
    auto r = Make({});
    PrimeDraw draw;
    draw.Seed(215);
    for (int32_t g = 0; g < 3; ++g) {
        for (size_t i = 0; i < 16; ++i) {
            const int32_t d = r->Group(g).Sources()[i].distanceDelay;
            EXPECT_EQ(draw.Draw(ReverbEuterpe::Window(d)), r->Group(g).Delays()[i]) << g << " " << i;
        }
    }
    const PrimeRange range = draw.Find(ReverbEuterpe::LoopWindow(r->LoopMeanDelay()));
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(draw.Pick(range), r->LoopDelays()[static_cast<size_t>(k)]) << k;
}

// Both flags off, pan 0: lines 0 to 7 of every group reach the left output and lines 8 to
// 15 the right one, each with exactly its distance gain: the groups are added, not
// averaged. A unit impulse first arrives through the shortest left line, 709 samples.
TEST(ReverbEuterpe, StereoPathAddsTheGroupsAtFullLevel) {
    Settings s;
    auto r = Make(s);
    const Stereo y = Render(*r, Impulse(2048), 512);
    const int32_t left = ShortestDelay(*r, 0, 8), right = ShortestDelay(*r, 8, 16);
    EXPECT_EQ(left, 709);
    EXPECT_EQ(FirstArrival(y.left), left);
    EXPECT_EQ(FirstArrival(y.right), right);
    EXPECT_FLOAT_EQ(y.left[709], 0.1659375f);
    EXPECT_FLOAT_EQ(y.left[709], static_cast<float>(1.0 / (1.0 + 709.0 * 340.29 / 48000.0)));
    EXPECT_FLOAT_EQ(y.right[static_cast<size_t>(right)],
                    static_cast<float>(1.0 / (1.0 + right * 340.29 / 48000.0)));

    s.pan = -99.0f;
    const Stereo panned = Render(*Make(s), Impulse(2048), 512);
    EXPECT_NEAR(panned.left[709] / y.left[709], 1.99f, 1e-5f);
    EXPECT_NEAR(panned.right[static_cast<size_t>(right)] / y.right[static_cast<size_t>(right)], 0.01f, 1e-5f);
}

// What a listener hears of that: under noise the stereo path plays about 5.4 dB above the
// binaural one (in the modes that average their lines it plays 3 to 5 dB below).
TEST(ReverbEuterpe, StereoPathPlaysAboveTheBinauralOne) {
    const auto x = test::Noise(2 * 48000, 3);
    double energy[2];
    for (const bool spatialization : {false, true}) {
        Settings s;
        s.spatialization = spatialization;
        const Stereo y = Render(*Make(s), x, 512);
        energy[spatialization] = Energy(y.left, 48000) + Energy(y.right, 48000);
    }
    const double db = 10.0 * std::log10(energy[0] / energy[1]);
    EXPECT_GT(db, 4.5);
    EXPECT_LT(db, 6.5);
}

// The binaural and spin paths against Indigo rebuilt from its parts, blockers included:
// the loop hears the send unchanged, the networks its output DC-blocked.
TEST(ReverbEuterpe, BinauralAndSpinAverageTheThreeGroups) {
    Settings s;
    s.fs = 8000;
    s.block = 64;
    s.scale = {5.0f, 6.0f, 5.5f};
    s.pan = 20.0f;
    s.echo = 0.4f;  // the allpasses pass part of each return at once
    s.pitch = 5.0f;
    s.slide = 30;
    const auto x = test::Noise(100 * 64, 21);
    for (const bool spin : {false, true}) {
        s.spatialization = true;
        s.spin = spin;
        auto r = Make(s);
        const Stereo y = Render(*r, x, s.block);
        const Stereo expected = Rebuilt(*r, s, true).Render(x);
        EXPECT_GT(Energy(expected.left, 2000), 0.0) << spin;
        EXPECT_LE(test::MaxDifference(y.left, expected.left), 1e-5f * test::Peak(expected.left)) << spin;
        EXPECT_LE(test::MaxDifference(y.right, expected.right), 1e-5f * test::Peak(expected.right)) << spin;
    }
}

// The DC blockers leave the tail as the loop makes it: with the settings of "Dark Chimes"
// (an octave down and 40 Hz on every pass, long echoes) the reverb's third-octave levels
// from 50 Hz to 10 kHz stay within 0.1 dB of those of the same reverb rebuilt without any
// blocker, over the whole render and over its last three seconds. The loop's shifters
// would make a high-pass in front of it, however low, heard as another tail.
TEST(ReverbEuterpe, DcBlockersLeaveTheTailAsTheLoopMakesIt) {
    const Settings s = DarkChimes();
    const auto x = Chimes(s.fs);
    auto r = Make(s);
    const Stereo y = Render(*r, x, s.block), unblocked = Rebuilt(*r, s, false).Render(x);
    const std::tuple<const std::vector<float>*, const std::vector<float>*, const char*> sides[] = {
        {&y.left, &unblocked.left, "left"}, {&y.right, &unblocked.right, "right"}};
    for (const auto& [got, want, side] : sides) {
        for (const size_t from : {size_t{0}, static_cast<size_t>(2 * s.fs)}) {
            const auto a = ThirdOctaveLevels(*got, from, s.fs), b = ThirdOctaveLevels(*want, from, s.fs);
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_NEAR(a[k], b[k], 0.1) << side << ", from sample " << from << ", band " << k;
            }
        }
    }
}

// What the blockers take from the tail where it meets the direct sound: with the settings
// of "Dark Chimes", the difference between the reverb and the same reverb rebuilt without
// any blocker holds, in the 50 and 63 Hz third-octave bands, what first-order high-passes
// at 2 Hz (in front of the networks) and 5 Hz (on the output) take from the unblocked
// tail: |1 - H2 H5| of its spectrum, within 0.5 dB (a 5 Hz corner in front of the networks
// would add 3 dB). Spectra of the whole render, Hann-windowed, every third bin.
TEST(ReverbEuterpe, BlockersTakeWhatHighPassesAt2And5HzTake) {
    const Settings s = DarkChimes();
    const auto x = Chimes(s.fs);
    auto r = Make(s);
    const Stereo y = Render(*r, x, s.block), unblocked = Rebuilt(*r, s, false).Render(x);
    const auto highPass = [](double hz, double corner) {
        const std::complex<double> jf(0.0, hz);
        return jf / (jf + corner);
    };
    const size_t n = x.size();
    std::vector<double> hann(n);
    for (size_t t = 0; t < n; ++t) hann[t] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(t) / static_cast<double>(n));
    const auto spectrumAt = [&](const std::vector<float>& v, double hz) {
        // One bin of the windowed DFT, by a rotating phasor.
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / s.fs);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            sum += hann[t] * static_cast<double>(v[t]) * phasor;
            phasor *= step;
        }
        return sum;
    };
    const double binHz = static_cast<double>(s.fs) / static_cast<double>(n);
    const auto minus = [&](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> d(n);
        for (size_t t = 0; t < n; ++t) d[t] = a[t] - b[t];
        return d;
    };
    const std::pair<std::vector<float>, const std::vector<float>*> sides[] = {
        {minus(y.left, unblocked.left), &unblocked.left}, {minus(y.right, unblocked.right), &unblocked.right}};
    for (const double centre : {50.0, 63.0}) {
        double taken = 0.0, expected = 0.0;
        for (int bin = static_cast<int>(std::ceil(centre * std::pow(2.0, -1.0 / 6.0) / binHz));
             bin * binHz < centre * std::pow(2.0, 1.0 / 6.0); bin += 3) {
            const double hz = bin * binHz;
            const std::complex<double> h = highPass(hz, 2.0) * highPass(hz, 5.0);
            for (const auto& [difference, want] : sides) {
                taken += std::norm(spectrumAt(difference, hz));
                expected += std::norm(spectrumAt(*want, hz) * (1.0 - h));
            }
        }
        EXPECT_NEAR(10.0 * std::log10(taken / expected), 0.0, 0.5) << centre << " Hz band";
    }
}

TEST(ReverbEuterpe, PitchSlideAndEchoReachOnlyTheLoop) {
    struct Case {
        float pitch, ratio, echo, gain;
    };
    for (const Case c : {Case{12.0f, 2.0f, 1.0f, 0.0f}, Case{-12.0f, 0.5f, 0.0f, 0.85f}, Case{0.0f, 1.0f, 0.5f, 0.425f}}) {
        Settings s;
        s.pitch = c.pitch;
        s.echo = c.echo;
        auto r = Make(s);
        EXPECT_EQ(r->Loop().pitchShifter->ratio, c.ratio) << c.pitch;
        EXPECT_FLOAT_EQ(r->Loop().allpassGain, c.gain) << c.echo;
        for (const IIRFilterAllpass* ap : r->Loop().allpasses) EXPECT_FLOAT_EQ(ap->gain, c.gain) << c.echo;
    }

    Settings s;
    s.pan = 30.0f;
    auto r = Make(s);
    const Design before(*r);
    r->SetPitchShift(-12.0f);
    r->SetPitchSlide(-250);
    r->SetEcho(0.0f);
    EXPECT_EQ(r->Loop().pitchShifter->ratio, 1.0f);  // a setter alone changes nothing
    r->Update();
    EXPECT_EQ(r->Loop().pitchShifter->ratio, 0.5f);
    EXPECT_EQ(r->Loop().frequencyShifter->shift, -250);
    EXPECT_FLOAT_EQ(r->Loop().allpassGain, 0.85f);
    EXPECT_TRUE(Design(*r) == before);
}

// A new room redesigns the loop with the networks: its lengths and its damping (a plain
// gain per pass, the loop decaying alike at every frequency) equal those of a reverb built
// in that room.
TEST(ReverbEuterpe, RoomChangeRedesignsTheLoop) {
    Settings s;
    auto r = Make(s);
    const int32_t smallTotal = r->Loop().totalDelay;
    r->SetScale({23.0f, 23.0f, 23.0f});
    r->Update();
    s.scale = {23.0f, 23.0f, 23.0f};
    auto built = Make(s);
    EXPECT_GT(r->Loop().totalDelay, 2 * smallTotal);
    EXPECT_EQ(r->Loop().delays, built->Loop().delays);
    EXPECT_EQ(r->Loop().totalDelay, built->Loop().totalDelay);
    EXPECT_EQ(r->Loop().damping->a, built->Loop().damping->a);
    EXPECT_EQ(r->Loop().damping->b, built->Loop().damping->b);
    EXPECT_EQ(r->Loop().damping->a, 0.0f);
    EXPECT_NEAR(r->Loop().damping->b, std::pow(10.0, -30.0 * r->Loop().totalDelay / 48000.0 / 20.0), 1e-6);
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(r->Network(g).Delays(), built->Network(g).Delays()) << g;
    // The high-frequency rate shapes only the networks.
    r->SetHighFrequencyDecayRate(-200.0f);
    r->Update();
    EXPECT_EQ(r->Loop().damping->b, built->Loop().damping->b);
    EXPECT_NE(r->Group(0).DampingA(), built->Group(0).DampingA());
}

// Each pass around the loop is transposed again: a 750 Hz burst leaves 1500 Hz in the tail
// an octave up and 375 Hz an octave down, far above what the unshifted tail holds there.
TEST(ReverbEuterpe, PitchShiftTransposesTheTail) {
    auto x = test::Sine(750.0, 48000, 4096, 0.5);
    x.resize(40960, 0.0f);
    const auto level = [&](float pitch, double freq) {
        Settings s;
        s.pitch = pitch;
        const std::vector<float> y = Sum(Render(*Make(s), x, 512));
        return test::ToneLevel(y, 16384, 16384, freq, 48000);
    };
    EXPECT_GT(level(12.0f, 1500.0), 10.0 * level(0.0f, 1500.0));
    EXPECT_GT(level(-12.0f, 375.0), 10.0 * level(0.0f, 375.0));
}

// With the high frequencies decaying at the low-frequency rate, the low octaves of the
// stereo impulse response decay in "Reverb Time", unshifted and an octave up.
TEST(ReverbEuterpe, LowBandsDecayInTheReverbTime) {
    struct Case {
        float pitch, echo;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{12.0f, 0.0f}}) {
        Settings s;
        s.reverbTime = 4.0f;
        s.hf = 15.0f;
        s.pitch = c.pitch;
        s.echo = c.echo;
        const std::vector<float> h = Sum(Render(*Make(s), Impulse(3 * 48000), 512));
        for (const double band : {125.0, 250.0, 500.0}) {
            EXPECT_NEAR(test::DecayTime(test::OctaveBand(h, band, 48000), 48000) / 4.0, 1.0, 0.1)
                << c.pitch << " " << band;
        }
    }
}

// The default program's decay at 1 kHz, heard from an impulse: T30 (-5 to -35 dB of the
// Schroeder curve) and the late decay (-35 to -65 dB) stay within 10 % of those at 48000 Hz
// in 512-frame blocks, whatever the host's block, also at 192000 Hz. The loop's pass would
// otherwise grow with the block (twice it and more), and its repeats ring on longer.
TEST(ReverbEuterpe, DecayDoesNotFollowTheHostsBlock) {
    struct Case {
        int32_t fs, block;
    };
    const auto decay = [](const Case& c, double from, double to) {
        Settings s;
        s.fs = c.fs;
        s.block = c.block;
        s.pitch = 12.0f;
        s.hf = 90.0f;
        const std::vector<float> h = Sum(Render(*Make(s), Impulse(static_cast<size_t>(3 * c.fs)), c.block));
        return test::DecayTime(test::OctaveBand(h, 1000.0, c.fs), c.fs, from, to);
    };
    const double t30 = decay({48000, 512}, -5.0, -35.0), late = decay({48000, 512}, -35.0, -65.0);
    EXPECT_NEAR(t30, 2.1, 0.1);
    EXPECT_NEAR(late, 2.0, 0.1);
    for (const Case c : {Case{48000, 64}, Case{48000, 2048}, Case{48000, 4096}, Case{48000, 8192}, Case{192000, 512},
                         Case{192000, 4096}}) {
        EXPECT_NEAR(decay(c, -5.0, -35.0) / t30, 1.0, 0.1) << c.fs << " Hz, blocks of " << c.block;
        EXPECT_NEAR(decay(c, -35.0, -65.0) / late, 1.0, 0.1) << c.fs << " Hz, blocks of " << c.block;
    }
}

TEST(ReverbEuterpe, EveryPathIsHeardResetSilencesItAndModPhaseRephasesTheLoop) {
    test::ExpectEveryPathHeardAndResetSilent(
        [](bool spatial, bool spin) {
            Settings s;
            s.fs = 8000;
            s.block = 64;
            s.spatialization = spatial;
            s.spin = spin;
            s.echo = 0.0f;
            return Make(s);
        },
        64, 4000);
    auto r = Make({});
    r->SetModPhase(48000.0 * 3.0 + 100.0);
    EXPECT_EQ(r->Loop().modulator->position, 100);
}

// A stream reset makes it sound as a new instance whatever it played before, so two
// instances restored to the same settings render the same, shifted returns included.
TEST(ReverbEuterpe, AfterAStreamResetItSoundsAsIfNew) {
    Settings s;
    s.fs = 8000;
    s.block = 64;
    s.spatialization = true;
    s.pitch = 7.0f;
    s.slide = 50;
    s.echo = 0.5f;
    auto played = Make(s), fresh = Make(s);
    Render(*played, test::Noise(5001, 2), 50);
    for (auto* r : {played.get(), fresh.get()}) {
        r->Reset();
        r->SetModPhase(12345.0);
    }
    const auto x = test::Noise(12000, 6);
    const Stereo a = Render(*played, x, 64), b = Render(*fresh, x, 64);
    EXPECT_GT(Energy(b.left, 8000), 0.0);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Nearly lossless ("Reverb Time" 99 s, no high-frequency loss) under noise at the extreme
// rates, blocks, shifts and slides, with the room and the seed changing as it plays: the
// output stays finite and bounded.
TEST(ReverbEuterpe, ExtremesStayFiniteAndBounded) {
    struct Case {
        int32_t fs, block;
        double seconds;
        float pitch;
        int32_t slide;
        float echo;
        int path;  // 0 stereo, 1 binaural, 3 spin
    };
    const Case cases[] = {
        {8000, 1, 6.0, 12.0f, 1000, 0.0f, 0},
        {8000, 8192, 20.0, -12.0f, -1000, 1.0f, 0},
        {44100, 3, 1.0, -12.0f, 1000, 0.0f, 3},
        {192000, 4096, 1.0, 12.0f, -1000, 1.0f, 1},
        {192000, 8192, 1.0, -12.0f, 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.block = c.block;
        s.pitch = c.pitch;
        s.slide = c.slide;
        s.echo = c.echo;
        s.spatialization = c.path % 2 == 1;
        s.spin = c.path >= 2;
        s.reverbTime = 99.0f;
        s.hf = 0.0f;
        auto r = Make(s);
        const auto x = test::Noise(static_cast<size_t>(c.seconds * c.fs), 9);
        // A new room and seed every quarter of the render.
        const size_t quarter = x.size() / 4;
        Stereo y;
        for (int32_t part = 0; part < 4; ++part) {
            const float metres = part % 2 == 0 ? 23.0f : 5.0f;
            r->SetScale({metres, 23.0f - metres + 5.0f, metres});
            r->SetRandomSeed(static_cast<uint32_t>(part * 333));
            r->Update();
            const std::vector<float> piece(x.begin() + static_cast<long>(part * quarter),
                                           x.begin() + static_cast<long>((part + 1) * quarter));
            const Stereo p = Render(*r, piece, c.block);
            y.left.insert(y.left.end(), p.left.begin(), p.left.end());
            y.right.insert(y.right.end(), p.right.begin(), p.right.end());
        }
        EXPECT_TRUE(test::AllFinite(y.left) && test::AllFinite(y.right)) << c.fs << " " << c.block;
        EXPECT_LT(std::max(test::Peak(y.left), test::Peak(y.right)), 100.0f) << c.fs << " " << c.block;
    }
}

// A 5 m room, the longest "Reverb Time" and the pitch shifted down: each pass around the
// loop returns both shifters' copies, often on one frequency, more than entered it, and a
// pass of a small room loses hardly anything to the decay asked. Still the tail dies: after
// half a second of noise the tenth second holds less than the fifth. (Designed from the
// rate alone, the first case's loop gained 0.8 dB per pass and the tenth second stood
// 17 dB above the fifth, on its way to infinity; the others 4 to 46 dB.)
TEST(ReverbEuterpe, NoTailGrowsInASmallRoom) {
    struct Case {
        int32_t fs;
        float pitch;
        int32_t slide;
        float echo, reverbTime;
    };
    const Case cases[] = {
        {48000, -12.0f, -1000, 1.0f, 99.0f},
        {48000, -12.0f, -1000, 1.0f, 20.0f},
        {48000, -2.0f, 0, 1.0f, 99.0f},     // low bins stay where they are: both copies meet
        {48000, -7.0f, -500, 0.5f, 99.0f},
        {16000, -12.0f, -1000, 0.0f, 99.0f},
    };
    for (const Case& c : cases) {
        Settings s;
        s.fs = c.fs;
        s.scale = {5.0f, 5.0f, 5.0f};
        s.pitch = c.pitch;
        s.slide = c.slide;
        s.echo = c.echo;
        s.reverbTime = c.reverbTime;
        s.hf = 0.0f;
        auto x = test::Noise(static_cast<size_t>(c.fs / 2), 5, 0.25);
        x.resize(static_cast<size_t>(10 * c.fs), 0.0f);
        const std::vector<float> y = Sum(Render(*Make(s), x, 512));
        const size_t second = static_cast<size_t>(c.fs);
        const double fifth = Energy(y, 4 * second, 5 * second), tenth = Energy(y, 9 * second, 10 * second);
        EXPECT_TRUE(test::AllFinite(y)) << c.fs << " Hz, pitch " << c.pitch << ", slide " << c.slide;
        EXPECT_LT(tenth, fifth) << c.fs << " Hz, pitch " << c.pitch << ", slide " << c.slide << ", echo " << c.echo
                                << ", reverb time " << c.reverbTime << ": " << 10.0 * std::log10(tenth / fifth)
                                << " dB from the fifth second to the tenth";
    }
}

TEST(ReverbEuterpe, TheFactoryBuildsItForModeThree) {
    ReverbArguments a;
    a.sampleRate = 8000;
    a.blockSize = 64;
    a.hrtfDatabase = Database(8000, 64);
    std::unique_ptr<ReverbOrlune> r(CreateReverbOfMode(3, a));
    auto* indigo = dynamic_cast<ReverbEuterpe*>(r.get());
    ASSERT_NE(indigo, nullptr);
    EXPECT_EQ(indigo->Loop().pitchShifter->ratio, 2.0f);  // the default "Pitch Shift" 12
    const Stereo y = Render(*r, Impulse(1024), 64);
    EXPECT_GT(Energy(y.left) + Energy(y.right), 0.0);
}
