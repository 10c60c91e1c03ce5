#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DecayMeasure.h"
#include "reverb/ReverbCalliope.h"
#include "reverb/ReverbTestKit.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/Quaternion.h"

using namespace orlune;

namespace {

struct Settings {
    int32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    std::vector<float> scale = {7.0f, 9.0f, 8.0f};
    float pan = 0.0f;
    int32_t quality = 3;
    float specular = 0.5f;
    float diffuse = 1.0f;
    float reverbTime = 2.0f;
    float hfDampening = 90.0f;
};

std::unique_ptr<ReverbCalliope> Make(int32_t fs, int32_t block, HRTFDatabase* db, const Settings& s) {
    return std::make_unique<ReverbCalliope>(fs, block, db, s.seed, s.spatialization, s.spin, s.scale,
                                            std::vector<float>{0.0f, s.pan, 0.0f}, s.quality, s.specular, s.diffuse,
                                            -60.0f / s.reverbTime, -s.hfDampening);
}

using test::Database;
using test::Energy;
using test::Impulse;
using test::Render;
using test::Stereo;

}  // namespace

TEST(ReverbCalliope, DecayMultiplierAndQualityTables) {
    EXPECT_EQ(ReverbCalliope::DecayMultiplier(1.0f), 1.0f);
    EXPECT_EQ(ReverbCalliope::DecayMultiplier(0.5f), 6.25f);
    EXPECT_EQ(ReverbCalliope::DecayMultiplier(0.0f), 16.0f);
    const int32_t voices[] = {0, 7, 16, 19, 28, 40};
    const int32_t images[] = {0, 26, 74, 98, 146, 218};
    Settings s;
    auto r = Make(8000, 64, Database(8000, 64), s);
    EXPECT_EQ(r->VoiceCount(), 40);
    for (int32_t q = 0; q <= 5; ++q) {
        r->SetQuality(q);
        EXPECT_EQ(r->ActiveVoiceCount(), voices[q]) << q;
        EXPECT_EQ(r->ImageCount(), images[q]) << q;
    }
    r->SetQuality(7);
    EXPECT_EQ(r->ActiveVoiceCount(), 0);
}

TEST(ReverbCalliope, QualityZeroAddsNothing) {
    for (bool spatial : {false, true}) {
        for (bool spin : {false, true}) {
            Settings s;
            s.quality = 0;
            s.spatialization = spatial;
            s.spin = spin;
            auto r = Make(8000, 64, Database(8000, 64), s);
            SampleBlock in(64, 0.5f), l(64, 0.25f), rr(64, -0.25f);
            for (int b = 0; b < 20; ++b) r->ProcessBlock(in, l, rr, 64);
            EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.25f; }));
            EXPECT_TRUE(std::all_of(rr.begin(), rr.end(), [](float v) { return v == -0.25f; }));
        }
    }
}

TEST(ReverbCalliope, LateDecayIsTheReverbTimeOverTheDiffuseMultiplier) {
    // At 48 kHz the one-pole damping is nearly flat up to the 1 kHz octave.
    const int32_t fs = 48000;
    struct Case {
        float reverbTime, specular, diffuse, hf;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 1.0f, 90.0f},  // defaults but a shorter reverb time: 1 s
        {3.0f, 0.0f, 0.5f, 60.0f},  // diffuse multiplier 6.25: 0.48 s
        {0.8f, 0.2f, 0.8f, 90.0f},  // 2.56: 0.3125 s
    };
    for (const Case& c : cases) {
        Settings s;
        s.reverbTime = c.reverbTime;
        s.specular = c.specular;
        s.diffuse = c.diffuse;
        s.hfDampening = c.hf;
        auto r = Make(fs, 256, Database(fs, 256), s);
        const double expected = c.reverbTime / ReverbCalliope::DecayMultiplier(c.diffuse);
        const Stereo y = Render(*r, Impulse(static_cast<size_t>((1.2 * expected + 0.1) * fs)), 256);
        for (double band : {500.0, 1000.0}) {
            for (const auto* side : {&y.left, &y.right}) {
                const double t = test::DecayTime(test::OctaveBand(*side, band, fs), fs);
                EXPECT_NEAR(t, expected, 0.1 * expected) << c.reverbTime << " s, " << band << " Hz";
            }
        }
    }
}

TEST(ReverbCalliope, HighFrequencyDampeningShortensTheTopOctave) {
    const int32_t fs = 32000;
    double previous = 1e9;
    for (float hf : {30.0f, 120.0f, 400.0f}) {
        Settings s;
        s.reverbTime = 1.0f;
        s.hfDampening = hf;
        s.quality = 2;
        auto r = Make(fs, 256, Database(fs, 256), s);
        const Stereo y = Render(*r, Impulse(static_cast<size_t>(1.2 * fs)), 256);
        const double t = test::DecayTime(test::OctaveBand(y.left, 8000.0, fs), fs, -5.0, -25.0);
        EXPECT_GT(t, 0.0) << hf;
        EXPECT_LT(t, 0.8 * previous) << hf;
        previous = t;
    }
}

TEST(ReverbCalliope, SameSeedSameRoomAndANewSeedMovesOnlyTheNetworks) {
    Settings s;
    auto a = Make(8000, 128, Database(8000, 128), s), b = Make(8000, 128, Database(8000, 128), s);
    const auto x = Impulse(6000);
    const Stereo ya = Render(*a, x, 128), yb = Render(*b, x, 128);
    EXPECT_EQ(ya.left, yb.left);
    EXPECT_EQ(ya.right, yb.right);

    b->SetRandomSeed(216);
    b->Update();
    int changed = 0;
    for (int32_t i = 0; i < a->VoiceCount(); ++i) {
        EXPECT_EQ(a->Voice(i).GetDistanceDelay(), b->Voice(i).GetDistanceDelay());
        changed += a->Voice(i).LineDelaysL() != b->Voice(i).LineDelaysL();
    }
    EXPECT_GT(changed, 30);
    // Back to the first seed: the first room again.
    b->SetRandomSeed(215);
    b->Update();
    for (int32_t i = 0; i < a->VoiceCount(); ++i) EXPECT_EQ(a->Voice(i).LineDelaysR(), b->Voice(i).LineDelaysR());
}

TEST(ReverbCalliope, SettersTakeEffectAtUpdate) {
    Settings s;
    auto a = Make(8000, 128, Database(8000, 128), s), b = Make(8000, 128, Database(8000, 128), s);
    b->SetDecayRate(-6.0f);
    b->SetScale({12.0f, 9.0f, 8.0f});
    b->SetDiffuseDecayMultiplier(0.0f);
    const auto x = Impulse(3000);
    EXPECT_EQ(Render(*a, x, 128).left, Render(*b, x, 128).left);
    a->Reset();
    b->Reset();
    b->Update();
    EXPECT_NE(Render(*a, x, 128).left, Render(*b, x, 128).left);
}

TEST(ReverbCalliope, PanWithoutSpatializationSplitsTheVoiceSum) {
    Settings s;
    auto centre = Make(8000, 128, Database(8000, 128), s);
    s.pan = 99.0f;
    auto right = Make(8000, 128, Database(8000, 128), s);
    const auto x = Impulse(2000);
    const Stereo c = Render(*centre, x, 128), r = Render(*right, x, 128);
    // Centre: half of the sum on each side; +99: 0.995 right, 0.005 left.
    for (size_t k = 0; k < x.size(); ++k) {
        ASSERT_NEAR(r.right[k], c.right[k] * (0.995f / 0.5f), 1e-6f + 1e-5f * std::fabs(c.right[k]));
        ASSERT_NEAR(r.left[k], c.left[k] * (0.005f / 0.5f), 1e-6f + 1e-5f * std::fabs(c.left[k]));
    }
    EXPECT_GT(Energy(c.left), 0.0);
}

TEST(ReverbCalliope, SpinModulationSendFollowsTheHeadTurn) {
    // Without spatialization the send is balanced by the head's yaw: a quarter turn puts
    // it all on one side.
    std::vector<double> leftEnergy, rightEnergy;
    for (float yaw : {1.5707964f, -1.5707964f, 0.0f}) {
        Settings s;
        s.spin = true;
        s.quality = 2;
        HRTFDatabase* db = Database(8000, 64);
        auto r = Make(8000, 64, db, s);
        db->orientation = Quaternion::FromEuler(Point3(0.0f, 0.0f, yaw));
        const Stereo y = Render(*r, Impulse(3000), 64);
        leftEnergy.push_back(Energy(y.left));
        rightEnergy.push_back(Energy(y.right));
    }
    EXPECT_LT(leftEnergy[0], 1e-6 * rightEnergy[0]);
    EXPECT_LT(rightEnergy[1], 1e-6 * leftEnergy[1]);
    EXPECT_NEAR(leftEnergy[2] / rightEnergy[2], 1.0, 0.5);  // facing ahead: both sides
}

TEST(ReverbCalliope, PanMovesTheRenderedImagesToOneSide) {
    std::vector<double> ratio;
    for (float pan : {-99.0f, 0.0f, 99.0f}) {
        Settings s;
        s.spatialization = true;
        s.quality = 2;
        s.pan = pan;
        auto r = Make(16000, 128, Database(16000, 128), s);
        const Stereo y = Render(*r, Impulse(8000), 128);
        ratio.push_back(Energy(y.right) / Energy(y.left));
    }
    EXPECT_LT(ratio[0], 0.8 * ratio[1]);  // +y is the right ear's side
    EXPECT_GT(ratio[2], 1.25 * ratio[1]);
}

TEST(ReverbCalliope, BlockSizeDoesNotChangeTheSound) {
    // Blocks of 1 and 3 run every kernel one sample at a time; 512 mostly four at a time.
    for (auto [spin, spatial] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        Settings s;
        s.spin = spin;
        s.spatialization = spatial;
        s.quality = spatial ? 1 : 2;
        std::vector<float> x(4000, 0.0f);
        for (size_t k = 0; k < x.size(); k += 397) x[k] = (k % 2) ? 0.7f : -1.0f;
        auto ref = Make(8000, 1, Database(8000, 1), s);
        const Stereo y1 = Render(*ref, x, 1);
        for (int32_t block : {3, 512}) {
            auto r = Make(8000, block, Database(8000, block), s);
            const Stereo y = Render(*r, x, block);
            for (size_t k = 0; k < x.size(); ++k) {
                ASSERT_NEAR(y.left[k], y1.left[k], 1e-5f) << block << " " << k;
                ASSERT_NEAR(y.right[k], y1.right[k], 1e-5f) << block << " " << k;
            }
        }
    }
}

// A voice that a lower quality stopped comes back from silence, as one woken there: quality
// 4 lowered to 1 (or 0, which stops every voice) and raised again sounds, from the raise on,
// as quality 1 (or 0) raised to 4, with and without spin modulation (64-frame blocks: the
// stopped voices had run ahead).
TEST(ReverbCalliope, AVoiceThatQualityStoppedComesBackFromSilence) {
    for (const auto& [spin, lowQuality] : {std::pair{false, 1}, std::pair{true, 1}, std::pair{false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "4 -> " << lowQuality << " -> 4" << (spin ? ", spin" : ""));
        Settings s;
        s.spatialization = true;
        s.spin = spin;
        s.quality = 4;
        Settings low = s;
        low.quality = lowQuality;
        auto lowered = Make(16000, 64, Database(16000, 64), s), raised = Make(16000, 64, Database(16000, 64), low);
        std::vector<float> noise(3000);
        for (size_t k = 0; k < noise.size(); ++k) noise[k] = std::sin(0.37f * static_cast<float>(k * k % 1013));
        Render(*lowered, noise, 64);
        Render(*raised, noise, 64);
        lowered->SetQuality(lowQuality);
        // Long enough (half a second) for the output's DC blocker to forget what the stopped
        // voices had played.
        std::vector<float> more(8000);
        for (size_t k = 0; k < more.size(); ++k) more[k] = noise[k % noise.size()];
        Render(*lowered, more, 64);
        Render(*raised, more, 64);
        for (auto* r : {lowered.get(), raised.get()}) {
            r->SetQuality(4);
            // The micro-delays of the voices that never ran in step.
            r->SetModPhase(static_cast<double>(noise.size() + more.size()));
        }
        const Stereo a = Render(*lowered, noise, 64), b = Render(*raised, noise, 64);
        float peak = 0.0f;
        for (float v : b.left) peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.0f);
        for (size_t k = 0; k < noise.size(); ++k) {
            ASSERT_NEAR(a.left[k], b.left[k], 1e-6f * peak) << k;
            ASSERT_NEAR(a.right[k], b.right[k], 1e-6f * peak) << k;
        }
    }
}

// In blocks shorter than a run, the voices run ahead of the host's blocks as far as their
// distances allow, in staggered phases: what they play must not depend on it. Blocks of 64
// and 32, odd ones, and sizes that vary from 1 to beyond a run (where the samples run ahead
// are played first) against 512-frame blocks, through a raise of the quality (new voices
// start where the block starts) or a lowering, to 1 or to 0 (every voice, the nearest
// too), and a raise back (voices stopped with samples run ahead come back from silence,
// their micro-delays where the host is), then a stream reset or a reset alone (the
// plug-in's after a quality change: the micro-delays stay in step with the host), at
// 48000 Hz and in a room so small that the nearest voices' distances stop their runs short.
TEST(ReverbCalliope, SmallBlocksSoundAsLargeOnesWhileTheVoicesRunAhead) {
    struct Case {
        bool spatial;
        int32_t quality;
        std::vector<float> scale;
        std::vector<std::pair<size_t, int32_t>> qualityAt;  // new quality from a position on
        bool lockedAtReset;  // a stream reset; else a reset alone (the plug-in's after "Quality")
    };
    const std::vector<std::pair<size_t, int32_t>> raised = {{3072, 5}}, loweredAndRaised = {{2048, 1}, {4096, 4}},
                                                  stoppedAndRaised = {{2048, 0}, {4096, 4}};
    for (const Case& c : {Case{true, 3, {7.0f, 9.0f, 8.0f}, raised, true},
                          Case{false, 4, {7.0f, 9.0f, 8.0f}, raised, true},
                          Case{true, 2, {1.5f, 2.0f, 1.8f}, raised, true},
                          Case{false, 2, {1.5f, 2.0f, 1.8f}, raised, true},
                          Case{false, 4, {7.0f, 9.0f, 8.0f}, loweredAndRaised, false},
                          Case{true, 4, {1.5f, 2.0f, 1.8f}, loweredAndRaised, false},
                          Case{false, 4, {7.0f, 9.0f, 8.0f}, stoppedAndRaised, false},
                          Case{true, 4, {1.5f, 2.0f, 1.8f}, stoppedAndRaised, false}}) {
        std::string walk = "quality " + std::to_string(c.quality);
        for (const auto& [pos, q] : c.qualityAt) walk += " -> " + std::to_string(q);
        SCOPED_TRACE(walk + (c.spatial ? ", spatialized" : ", stereo") + (c.scale[0] < 2.0f ? ", small room" : ""));
        Settings s;
        s.spatialization = c.spatial;
        s.quality = c.quality;
        s.scale = c.scale;
        std::vector<float> noise(9 * 1024);
        for (size_t k = 0; k < noise.size(); ++k) noise[k] = std::sin(0.37f * static_cast<float>(k * k % 1013));
        // Blocks cut where the quality changes and at 6144 (a reset, and with a stream reset
        // the micro-delays locked to the position there).
        std::vector<size_t> cuts;
        for (const auto& [pos, q] : c.qualityAt) cuts.push_back(pos);
        cuts.push_back(6144);
        cuts.push_back(noise.size());
        auto render = [&](int32_t block, uint32_t varying) {
            auto r = Make(48000, block, Database(48000, block), s);
            Stereo out;
            SampleBlock in(static_cast<size_t>(block)), l(static_cast<size_t>(block)), rr(static_cast<size_t>(block));
            uint32_t state = varying;
            for (size_t pos = 0; pos < noise.size();) {
                for (const auto& [at, q] : c.qualityAt) {
                    if (pos == at) r->SetQuality(q);
                }
                if (pos == 6144) {
                    r->Reset();
                    if (c.lockedAtReset) r->SetModPhase(6144.0);
                }
                int32_t n = block;
                if (varying) {
                    state = state * 1664525u + 1013904223u;
                    n = 1 + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(block));
                }
                const size_t cut = *std::upper_bound(cuts.begin(), cuts.end(), pos);
                n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), cut - pos));
                std::copy_n(noise.begin() + static_cast<long>(pos), n, in.begin());
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(rr.begin(), rr.end(), 0.0f);
                r->ProcessBlock(in, l, rr, n);
                out.left.insert(out.left.end(), l.begin(), l.begin() + n);
                out.right.insert(out.right.end(), rr.begin(), rr.begin() + n);
                pos += static_cast<size_t>(n);
            }
            return out;
        };
        const Stereo ref = render(512, 0);
        float peak = 0.0f;
        for (float v : ref.left) peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.0f);
        for (auto [block, varying] : {std::pair{64, 0u}, std::pair{32, 0u}, std::pair{37, 0u}, std::pair{300, 7u}}) {
            const Stereo y = render(block, varying);
            for (size_t k = 0; k < noise.size(); ++k) {
                ASSERT_NEAR(y.left[k], ref.left[k], 1e-6f * peak) << c.quality << " " << block << " " << k;
                ASSERT_NEAR(y.right[k], ref.right[k], 1e-6f * peak) << c.quality << " " << block << " " << k;
            }
            // The voices' own outputs, heard without the images, keep their bits in blocks of
            // whole lane steps (the images' still sums start where the blocks allow).
            if (!c.spatial && block % 8 == 0) {
                EXPECT_EQ(y.left, ref.left) << c.quality << " " << block;
                EXPECT_EQ(y.right, ref.right) << c.quality << " " << block;
            }
        }
    }
}

TEST(ReverbCalliope, ResetSilencesAndModPhaseLocksTwoInstances) {
    Settings s;
    auto a = Make(8000, 64, Database(8000, 64), s), b = Make(8000, 64, Database(8000, 64), s);
    // Reset in the middle of loud noise: nothing of it may come back afterwards.
    std::vector<float> noise(1500);
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = std::sin(0.37f * static_cast<float>(k * k % 1013));
    Render(*a, noise, 64);
    a->Reset();
    b->Reset();
    a->SetModPhase(48000.0);
    b->SetModPhase(48000.0);
    const Stereo silent = Render(*a, std::vector<float>(1000, 0.0f), 64);
    for (size_t k = 0; k < silent.left.size(); ++k) ASSERT_EQ(silent.left[k] + silent.right[k], 0.0f) << k;
    Render(*b, std::vector<float>(1000, 0.0f), 64);
    const auto x = Impulse(2000);
    const Stereo ya = Render(*a, x, 64), yb = Render(*b, x, 64);
    EXPECT_EQ(ya.left, yb.left);
    EXPECT_EQ(ya.right, yb.right);
}

namespace {

struct ExtremeCase {
    int32_t fs, block;
    Settings s;
};

template <typename F>
Settings With(F change) {
    Settings s;
    change(s);
    return s;
}

// A full-scale square burst, then silence: the output stays finite and bounded.
void CheckFiniteAndBounded(const ExtremeCase& c) {
    auto r = Make(c.fs, c.block, Database(c.fs, c.block), c.s);
    std::vector<float> x(static_cast<size_t>(0.1 * c.fs), 0.0f);
    for (size_t k = 0; k < x.size() / 3; ++k) x[k] = ((k / 7) % 2) ? 1.0f : -1.0f;
    const Stereo y = Render(*r, x, c.block);
    float peak = 0.0f;
    for (const auto* side : {&y.left, &y.right}) {
        for (float v : *side) {
            ASSERT_TRUE(std::isfinite(v)) << c.fs << " " << c.block;
            peak = std::max(peak, std::fabs(v));
        }
    }
    EXPECT_LT(peak, 100.0f) << c.fs << " " << c.block;
}

}  // namespace

TEST(ReverbCalliope, ExtremesStayFiniteAndBoundedAtLowRates) {
    const ExtremeCase cases[] = {
        {8000, 1, With([](Settings& s) { s.quality = 5; s.reverbTime = 99.0f; s.hfDampening = 0.0f; s.specular = 1.0f; s.diffuse = 1.0f; })},
        {8000, 4096, With([](Settings& s) { s.quality = 5; s.reverbTime = 0.1f; s.hfDampening = 400.0f; s.specular = 0.0f; s.diffuse = 0.0f; s.scale = {23, 23, 23}; })},
        {22050, 512, With([](Settings& s) { s.quality = 4; s.seed = 999; s.spatialization = true; s.spin = true; s.scale = {5, 23, 5}; })},
        {44100, 2, With([](Settings& s) { s.quality = 1; s.seed = 0; s.spatialization = true; s.pan = -99.0f; })},
    };
    for (const ExtremeCase& c : cases) CheckFiniteAndBounded(c);
}

TEST(ReverbCalliope, ExtremesStayFiniteAtTheHighestRateInTheLargestRoom) {
    // The longest lines and the fastest decay.
    CheckFiniteAndBounded({192000, 4096, With([](Settings& s) {
                               s.quality = 5;
                               s.reverbTime = 0.1f;
                               s.hfDampening = 400.0f;
                               s.specular = 0.0f;
                               s.diffuse = 0.0f;
                               s.scale = {23, 23, 23};
                               s.pan = -99.0f;
                           })});
}

TEST(ReverbCalliope, ExtremesStayFiniteWithALongTailInOddBlocks) {
    CheckFiniteAndBounded({96000, 37, With([](Settings& s) {
                               s.quality = 3;
                               s.reverbTime = 99.0f;
                               s.hfDampening = 0.0f;
                               s.scale = {5, 5, 5};
                               s.pan = 99.0f;
                               s.spin = true;
                           })});
}

// Voices beyond the quality in force are built without their lines, and lines hold the room
// in use: neither may change the sound. A voice woken by a higher quality plays as one that
// was there all along and never ran, and a room that grows keeps every voice's recent past,
// as lines sized for the largest room would.
TEST(ReverbCalliope, SleepingVoicesAndGrowingRoomsSoundAsFullyBuiltOnes) {
    for (const bool spin : {false, true}) {
        Settings s;
        s.spatialization = true;
        s.spin = spin;
        s.quality = 5;
        std::vector<float> noise(3000);
        for (size_t k = 0; k < noise.size(); ++k) noise[k] = std::sin(0.37f * static_cast<float>(k * k % 1013));

        // Built at quality 5 against built at 1 and raised to 5 (the plug-in resets after it).
        auto full = Make(16000, 64, Database(16000, 64), s);
        Settings low = s;
        low.quality = 1;
        auto raised = Make(16000, 64, Database(16000, 64), low);
        EXPECT_EQ(raised->ActiveVoiceCount(), 7);
        raised->SetQuality(5);
        raised->Reset();
        EXPECT_EQ(raised->ActiveVoiceCount(), 40);
        Stereo a = Render(*full, noise, 64), b = Render(*raised, noise, 64);
        EXPECT_EQ(a.left, b.left) << spin;
        EXPECT_EQ(a.right, b.right) << spin;

        // Built in the largest room and brought to 7 x 9 x 8 m, against built there: both
        // then grow by a few per cent while sound plays (the new delays lie within the past
        // that the smaller lines kept) and keep sounding alike.
        Settings large = s;
        large.scale = {23.0f, 23.0f, 23.0f};
        auto sized = Make(16000, 64, Database(16000, 64), large), fitted = Make(16000, 64, Database(16000, 64), s);
        sized->SetScale(s.scale);
        sized->Update();
        for (auto* r : {sized.get(), fitted.get()}) {
            r->SetModPhase(0.0);                             // the micro-delays in step
            Render(*r, std::vector<float>(64, 0.0f), 64);  // the images' glide to their new places
        }
        a = Render(*sized, noise, 64);
        b = Render(*fitted, noise, 64);
        EXPECT_EQ(a.left, b.left) << spin;
        for (auto* r : {sized.get(), fitted.get()}) {
            r->SetScale({7.2f, 9.3f, 8.2f});
            r->Update();
        }
        a = Render(*sized, noise, 64);
        b = Render(*fitted, noise, 64);
        EXPECT_EQ(a.left, b.left) << spin;
        EXPECT_EQ(a.right, b.right) << spin;
    }
}
