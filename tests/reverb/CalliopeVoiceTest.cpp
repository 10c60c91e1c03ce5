#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/GeneratePrimes.h"
#include "dsp/IIRFilterDelay.h"
#include "dsp/ProcessorTier.h"
#include "fdn/FDNFrame.h"
#include "reverb/BuildModulationTable.h"
#include "reverb/CalliopeVoice.h"

using namespace orlune;

namespace {

// What the owning reverb shares with its voices, for one sample rate and block size.
struct VoiceOwner {
    int32_t fs;
    int32_t block;
    Int32Array primes;
    BitArray sieve;
    RandomGenerator random;
    std::shared_ptr<DelayModTables> tables = std::make_shared<DelayModTables>();
    QuickDelayModLockedIIR modTemplate;

    VoiceOwner(int32_t rate, int32_t blockSize, uint32_t seed) : fs(rate), block(blockSize), random(seed) {
        GeneratePrimes(10000, primes, sieve);
        const int32_t depth = std::max(2, static_cast<int32_t>(static_cast<float>(fs) * 0.0002f));
        BuildModulationTable(tables->delayInt, tables->delayIntPlus1, tables->delayFrac, fs, depth);
        modTemplate = QuickDelayModLockedIIR(tables, fdn::PowerOfTwoAbove(static_cast<uint32_t>(block + depth)), block);
    }

    std::unique_ptr<CalliopeVoice> Make(LatticePoint p, std::vector<float> scale, float rt, float hfDamp, float specular,
                                        float diff) {
        return std::make_unique<CalliopeVoice>(p, scale, std::vector<float>(3, 23.0f), -60.0f / rt, -hfDamp, specular, diff,
                                               block, fs, primes, sieve, random, modTemplate);
    }

    // The 7 x 9 x 8 m room again, with network delays drawn from `seed` and a 1 s reverb
    // time: two voices of one lattice point given the same seed become alike.
    void Redesign(CalliopeVoice& v, uint32_t seed) {
        random.Seed(seed);
        v.SetGeometry({7, 9, 8});
        v.SetDecay(-60.0f, -90.0f, 1.0f, 1.0f);
    }
};

LatticePoint P(int32_t x, int32_t y, int32_t z) { return LatticePoint{3, {x, y, z}}; }

bool IsPrime(int32_t n) {
    if (n < 2) return false;
    for (int32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Runs an impulse through the voice's mono path; returns the left output.
std::vector<float> ImpulseResponse(CalliopeVoice& v, int32_t block, size_t length, std::vector<float>* right = nullptr) {
    SampleBlock in(static_cast<size_t>(block)), l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    std::vector<float> outL;
    for (size_t pos = 0; pos < length; pos += static_cast<size_t>(block)) {
        std::fill(in.begin(), in.end(), 0.0f);
        if (pos == 0) in[0] = 1.0f;
        v.Process(in, l, r, block);
        outL.insert(outL.end(), l.begin(), l.end());
        if (right) right->insert(right->end(), r.begin(), r.end());
    }
    return outL;
}

float PassLossDb(float a, float b) { return -20.0f * std::log10(b / (1.0f + a)); }

}  // namespace

TEST(CalliopeVoice, DistanceDelayAndPrimeNetworkDelays) {
    VoiceOwner owner(44100, 256, 215);
    auto v = owner.Make(P(1, 0, 0), {7, 9, 8}, 2.0f, 90.0f, 1.0f, 1.0f);
    EXPECT_EQ(v->GetDistanceDelay(), 908);
    EXPECT_EQ(CalliopeVoice::DistanceDelay(P(1, 2, 3), {23, 23, 23}, 48000), 12140);
    for (const Int32Array* d : {&v->LineDelaysL(), &v->LineDelaysR()}) {
        ASSERT_EQ(d->size(), 4u);
        for (int32_t x : *d) {
            EXPECT_TRUE(IsPrime(x)) << x;
            EXPECT_GE(x, 641);
            EXPECT_LE(x, 907);
        }
    }
}

TEST(CalliopeVoice, SeedDecidesTheDelaysAndEachVoiceDrawsEightValues) {
    VoiceOwner a(44100, 256, 99), b(44100, 256, 99), c(44100, 256, 100);
    auto va = a.Make(P(2, 1, 0), {7, 9, 8}, 2.0f, 90.0f, 1.0f, 1.0f);
    auto vb = b.Make(P(2, 1, 0), {7, 9, 8}, 2.0f, 90.0f, 1.0f, 1.0f);
    auto vc = c.Make(P(2, 1, 0), {7, 9, 8}, 2.0f, 90.0f, 1.0f, 1.0f);
    EXPECT_EQ(va->LineDelaysL(), vb->LineDelaysL());
    EXPECT_EQ(va->LineDelaysR(), vb->LineDelaysR());
    EXPECT_TRUE(va->LineDelaysL() != vc->LineDelaysL() || va->LineDelaysR() != vc->LineDelaysR());
    RandomGenerator ref(99);
    for (int i = 0; i < 8; ++i) ref.Next();
    EXPECT_EQ(a.random.Next(), ref.Next());
    // A new geometry draws again: with the same seed it gives the same delays back.
    a.random.Seed(99);
    va->SetGeometry({7, 9, 8});
    EXPECT_EQ(va->LineDelaysL(), vb->LineDelaysL());
}

TEST(CalliopeVoice, CombPassLossFollowsTheSpecularMultiplier) {
    VoiceOwner owner(44100, 256, 1);
    // Reverb time 2 s: -30 dB/s over 908 samples is 0.618 dB per pass; 16 times that with 16.
    auto v = owner.Make(P(1, 0, 0), {7, 9, 8}, 2.0f, 90.0f, 1.0f, 1.0f);
    EXPECT_NEAR(PassLossDb(v->CombA(), v->CombB()), 0.618f, 0.002f);
    v->SetDecay(-30.0f, -90.0f, 16.0f, 1.0f);
    EXPECT_NEAR(PassLossDb(v->CombA(), v->CombB()), 9.88f, 0.01f);
}

TEST(CalliopeVoice, ImagesRepeatAtTheDistanceDelayAndGeometryMovesThem) {
    const int32_t fs = 16000;
    VoiceOwner owner(fs, 64, 5);
    // Fast diffuse decay and flat damping: the comb's images stand out.
    auto v = owner.Make(P(1, 0, 0), {7, 9, 8}, 1.0f, 60.0f, 1.0f, 16.0f);
    const int32_t d = v->GetDistanceDelay();
    EXPECT_EQ(d, static_cast<int32_t>(std::ceil(7.0f * (16000.0f * 0.0029386699f))));
    const auto y = ImpulseResponse(*v, 64, 4 * static_cast<size_t>(d));
    for (int32_t k = 0; k < static_cast<int32_t>(0.7 * d) - 1; ++k) ASSERT_EQ(y[static_cast<size_t>(k)], 0.0f) << k;
    // The first image: within the micro-modulation depth after the distance delay, at
    // about 1 / (distance + 1) of the input.
    auto peakNear = [&](int32_t centre) {
        float p = 0.0f;
        for (int32_t k = centre - 1; k <= centre + 5; ++k) p = std::max(p, std::fabs(y[static_cast<size_t>(k)]));
        return p;
    };
    const float first = peakNear(d), second = peakNear(2 * d);
    EXPECT_NEAR(first, 1.0f / 8.0f, 0.03f);
    EXPECT_GT(second, 0.5f * first);  // 1 dB per pass at 1 s reverb time
    EXPECT_LT(second, first);

    // A larger room moves the first image further out.
    v->SetGeometry({12, 9, 8});
    v->SetDecay(-60.0f, -60.0f, 1.0f, 16.0f);
    v->Clear();
    EXPECT_GT(v->GetDistanceDelay(), d);
    const auto z = ImpulseResponse(*v, 64, 2 * static_cast<size_t>(v->GetDistanceDelay()));
    for (int32_t k = 0; k < static_cast<int32_t>(0.7 * v->GetDistanceDelay()) - 1; ++k) ASSERT_EQ(z[static_cast<size_t>(k)], 0.0f);
}

TEST(CalliopeVoice, MonoPathUsesTwoLinesAndStereoPathTwoNetworks) {
    VoiceOwner owner(16000, 32, 8);
    auto v = owner.Make(P(1, 1, 0), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
    std::vector<float> right;
    const auto left = ImpulseResponse(*v, 32, 3000, &right);
    EXPECT_NE(left, right);

    v->Clear();
    SampleBlock in(32), l(32), r(32);
    std::vector<float> sl, sr;
    for (int b = 0; b < 90; ++b) {
        std::fill(in.begin(), in.end(), 0.0f);
        if (b == 0) in[0] = 1.0f;
        v->ProcessStereo(in, in, l, r, 32);
        sl.insert(sl.end(), l.begin(), l.end());
        sr.insert(sr.end(), r.begin(), r.end());
    }
    double diff = 0, energy = 0;
    for (size_t k = 0; k < sl.size(); ++k) {
        diff += std::fabs(sl[k] - sr[k]);
        energy += std::fabs(sl[k]);
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_GT(diff, 0.01 * energy);  // independent prime delays left and right
}

TEST(CalliopeVoice, ClearSilencesAndModPhaseLocksToTheHostPosition) {
    VoiceOwner owner(16000, 64, 3);
    auto a = owner.Make(P(1, 0, 1), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
    auto b = owner.Make(P(1, 0, 1), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
    const auto before = ImpulseResponse(*a, 64, 4000);
    a->Clear();
    // Only the one-sample states that a clear keeps (air filter, comb loop, DC input) leave
    // a trace, far below the tail that was cut.
    SampleBlock in(64, 0.0f), l(64), r(64);
    double cut = 0, left = 0;
    for (size_t k = 3000; k < 4000; ++k) cut += static_cast<double>(before[k]) * before[k];
    for (int b = 0; b < 16; ++b) {
        a->Process(in, l, r, 64);
        for (float x : l) left += static_cast<double>(x) * x;
    }
    EXPECT_LT(left, 1e-4 * cut);
    // Both voices locked to the same host position answer alike, whatever ran before
    // (their network delays differ, so compare on equal draws).
    owner.Redesign(*a, 3);
    owner.Redesign(*b, 3);
    a->Clear();
    b->Clear();
    a->SetModPhase(123456.0);
    b->SetModPhase(123456.0);
    const auto ya = ImpulseResponse(*a, 64, 3000), yb = ImpulseResponse(*b, 64, 3000);
    for (size_t k = 0; k < ya.size(); ++k) ASSERT_NEAR(ya[k], yb[k], 1e-6f) << k;
}

TEST(CalliopeVoice, DiffuseTailDecaysAtTheReverbTimeOverTheMultiplier) {
    const int32_t fs = 16000;
    VoiceOwner owner(fs, 256, 215);
    struct Case {
        float rt, diffuse, expected;
    };
    for (const Case c : {Case{1.0f, 1.0f, 1.0f}, Case{2.0f, 4.0f, 0.5f}}) {
        // Flat damping (HF rate = LF rate) and a fast comb: the late decay is the network's.
        auto v = owner.Make(P(2, 1, 0), {7, 9, 8}, c.rt, 60.0f / c.rt, 16.0f, c.diffuse);
        const auto y = ImpulseResponse(*v, 256, static_cast<size_t>(1.3 * c.expected * fs));
        const double t = test::DecayTime(test::ToDouble(y), fs);
        EXPECT_NEAR(t, c.expected, 0.1 * c.expected) << c.rt << " " << c.diffuse;
    }
}

TEST(CalliopeVoice, FarVoiceTopFallsAtLeastAtTheSlowestDecay) {
    // The farthest voices of a 23 m room at the shortest "Reverb Time" with no high-frequency
    // damping: over their distance the air loses about 150 dB at 0 Hz and nothing at half
    // the sample rate. A tone there, stopped, must then leave a tail that falls at least
    // about as fast as 60 dB in 99 s (0.606 dB/s; 0.55 allows for the air's own decay
    // feeding the loops). Levels of 1 s windows from 2 s to 22 s after the tone.
    const int32_t fs = 8000, block = 256;
    VoiceOwner owner(fs, block, 215);
    for (const LatticePoint& p : {P(1, 1, 3), P(1, 2, 3)}) {
        auto v = owner.Make(p, {23, 23, 23}, 0.1f, 0.0f, 6.25f, 1.0f);
        SampleBlock in(static_cast<size_t>(block)), l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        std::vector<double> db;
        for (int32_t second = 0; second < 23; ++second) {
            double sum = 0.0;
            for (int32_t pos = 0; pos < fs; pos += block) {
                for (int32_t k = 0; k < block; ++k) in[k] = second == 0 ? ((k & 1) ? -0.5f : 0.5f) : 0.0f;
                v->Process(in, l, r, block);
                for (int32_t k = 0; k < block; ++k) sum += static_cast<double>(l[k]) * l[k];
            }
            db.push_back(10.0 * std::log10(sum / fs + 1e-300));
        }
        EXPECT_LE(db[22], db[2] - 0.55 * 20.0) << p.coordinates[0] << p.coordinates[1] << p.coordinates[2] << ": "
                                               << db[2] << " dB at 2 s, " << db[22] << " dB at 22 s";
    }
}

TEST(CalliopeVoice, ModPhaseKeepsItsPlaceOnTheTimelineAtAnyHostPosition) {
    // A voice locked before 2^32 frames (or before 0, a count-in) and run on over it in
    // silence answers an impulse as a voice locked where the first stopped: the micro-delay
    // modulation stands where it would, whole positions counted.
    VoiceOwner owner(16000, 64, 3);
    constexpr int32_t kBlock = 64, kRunBlocks = 63;
    for (const double at : {4294967296.0 + 1000.0, 1000.0, 4294967296.0 * 96.0 + 17.0}) {
        auto ran = owner.Make(P(1, 0, 0), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
        auto locked = owner.Make(P(1, 0, 0), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
        owner.Redesign(*ran, 1);
        owner.Redesign(*locked, 1);
        ran->SetModPhase(at - kBlock * kRunBlocks);
        SampleBlock silence(kBlock, 0.0f), l(kBlock), r(kBlock);
        for (int32_t b = 0; b < kRunBlocks; ++b) ran->Process(silence, l, r, kBlock);
        locked->SetModPhase(at);
        const auto ya = ImpulseResponse(*ran, kBlock, 2000), yb = ImpulseResponse(*locked, kBlock, 2000);
        for (size_t k = 0; k < ya.size(); ++k) ASSERT_NEAR(ya[k], yb[k], 1e-6f) << at << " " << k;
    }
    // Past 2^63 and not finite the voice still gets a position.
    auto a = owner.Make(P(1, 0, 0), {7, 9, 8}, 1.0f, 90.0f, 1.0f, 1.0f);
    owner.Redesign(*a, 1);
    for (double pos : {1e30, std::nan(""), HUGE_VAL}) {
        a->SetModPhase(pos);
        for (float v : ImpulseResponse(*a, 64, 256)) ASSERT_TRUE(std::isfinite(v));
    }
}

// Voices run side by side on one send line give each voice what its own Process (with a
// line of its own) gives, bit for bit, with every filter kernel this processor runs: groups of every size up to the largest, blocks of
// every length (four samples at a time and one at a time, combs wrapping anywhere).
TEST(CalliopeVoice, GroupedVoicesGiveWhatEachGivesAlone) {
    std::vector<LatticePoint> points;
    for (int32_t x = 0; x <= 3 && points.size() < CalliopeVoice::kGroup + 1; ++x)
        for (int32_t y = 0; y <= 3 && points.size() < CalliopeVoice::kGroup + 1; ++y)
            for (int32_t z = 0; z <= 2 && points.size() < CalliopeVoice::kGroup + 1; ++z)
                if (x + y + z > 0) points.push_back(P(x, y, z));
    const size_t kVoices = points.size();
    for (int32_t tier = 0; tier <= ProcessorTier::Widest(); ++tier) {
        ASSERT_TRUE(CalliopeVoice::SelectTier(tier));
        VoiceOwner alone(22050, 200, 5), grouped(22050, 200, 5);
        std::vector<std::unique_ptr<CalliopeVoice>> a, b;
        for (const LatticePoint& p : points) {
            a.push_back(alone.Make(p, {5, 6, 5}, 1.5f, 60.0f, 4.0f, 2.0f));
            b.push_back(grouped.Make(p, {5, 6, 5}, 1.5f, 60.0f, 4.0f, 2.0f));
        }
        // The grouped voices read one send line; each voice alone has its own.
        IIRFilterDelay send;
        int32_t largest = 1;
        for (const auto& v : b) largest = std::max(largest, v->GetDistanceDelay());
        CalliopeVoice::FitSend(send, largest, 200, CalliopeVoice::ModReach(grouped.modTemplate));
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        SampleBlock in(200);
        std::vector<SampleBlock> al(kVoices, SampleBlock(200)), ar(al), bl(al), br(al);
        const int32_t sizes[] = {1, 3, 4, 200, 7, 64, 199, 5};
        for (int32_t round = 0; round < 3 * CalliopeVoice::kGroup; ++round) {
            const int32_t n = sizes[round % std::size(sizes)];
            for (int32_t k = 0; k < n; ++k) in[static_cast<size_t>(k)] = u(rng);
            for (size_t i = 0; i < kVoices; ++i) a[i]->Process(in, al[i], ar[i], n);
            CalliopeVoice::WriteLine(send, in, 1.0f, n);
            // Groups of 1 .. kGroup voices in turn, the rest in a second group.
            const size_t first = 1 + static_cast<size_t>(round) % CalliopeVoice::kGroup;
            for (auto [from, to] : {std::pair{size_t{0}, first}, std::pair{first, kVoices}}) {
                CalliopeVoice* v[CalliopeVoice::kGroup];
                SampleBlock* l[CalliopeVoice::kGroup];
                SampleBlock* r[CalliopeVoice::kGroup];
                for (size_t i = from; i < to; ++i) v[i - from] = b[i].get(), l[i - from] = &bl[i], r[i - from] = &br[i];
                CalliopeVoice::ProcessGroup(v, static_cast<int32_t>(to - from), send, l, r, n);
            }
            for (size_t i = 0; i < kVoices; ++i) {
                for (int32_t k = 0; k < n; ++k) {
                    ASSERT_EQ(bl[i][static_cast<size_t>(k)], al[i][static_cast<size_t>(k)])
                        << "tier " << tier << " round " << round << " voice " << i << " " << k;
                    ASSERT_EQ(br[i][static_cast<size_t>(k)], ar[i][static_cast<size_t>(k)])
                        << "tier " << tier << " round " << round << " voice " << i << " " << k;
                }
            }
        }
    }
    CalliopeVoice::SelectTier(ProcessorTier::Widest());
    EXPECT_FALSE(CalliopeVoice::SelectTier(ProcessorTier::Widest() + 1));
}

// The chain's delays read the micro-delay straight from the distance line: what a plain
// delay followed by a micro-delay with a ring of its own gives, bit for bit, with every
// kernel this processor runs, for taps short
// and long, blocks of any length, lines and tables wrapping anywhere.
TEST(CalliopeVoice, DistanceDelayReadsTheMicroDelayFromTheLineAsTwoDelaysWould) {
    struct Case {
        int32_t rate, block, tap, maxTap, position;
    };
    const Case cases[] = {{48000, 512, 1234, 1500, 0}, {48000, 64, 0, 10, 47999}, {22050, 200, 3, 3, 17},
                          {96000, 333, 700, 875, 5000}, {16000, 32, 40, 41, 1}};
    for (int32_t tier = 0; tier <= ProcessorTier::Widest(); ++tier) {
        for (const Case& c : cases) {
            ASSERT_TRUE(CalliopeVoice::SelectTier(tier));
            VoiceOwner owner(c.rate, c.block, 1);
            const int32_t reach = CalliopeVoice::ModReach(owner.modTemplate);
            IIRFilterDelay line, plain;
            line.Init(c.tap, c.maxTap, c.block + reach);
            plain.Init(c.tap, c.maxTap, c.block);
            QuickDelayModLockedIIR mod = owner.modTemplate, ref = owner.modTemplate;
            mod.ring = BufferCircular<float>();
            mod.position = ref.position = c.position;
            std::mt19937 rng(static_cast<uint32_t>(c.tap));
            std::uniform_real_distribution<float> u(-1.0f, 1.0f);
            std::uniform_int_distribution<int32_t> size(1, c.block);
            SampleBlock in(static_cast<size_t>(c.block)), scaled(in), delayed(in), want(in), got(in);
            const float gain = 0.3f;
            for (int32_t done = 0; done < 3 * c.rate / 2;) {
                const int32_t n = size(rng);
                for (int32_t k = 0; k < n; ++k) {
                    in[static_cast<size_t>(k)] = u(rng);
                    scaled[static_cast<size_t>(k)] = in[static_cast<size_t>(k)] * gain;
                }
                plain.Process(scaled, delayed, n);
                ref.Process(delayed, want, n);
                CalliopeVoice::RunDistanceDelay(in, gain, n, line, mod, reach, got);
                for (int32_t k = 0; k < n; ++k) {
                    ASSERT_EQ(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
                        << "tier " << tier << " " << c.rate << " tap " << c.tap << " at " << done + k;
                }
                ASSERT_EQ(mod.position, ref.position);
                done += n;
            }
        }
    }
    CalliopeVoice::SelectTier(ProcessorTier::Widest());
}
