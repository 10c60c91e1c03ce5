#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"
#include "reverb/SendOutputDCBlock.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

using test::Render;
using test::Stereo;

namespace {

// Root mean square of x from `from` on.
double Rms(const std::vector<float>& x, size_t from) {
    return std::sqrt(test::Energy(x, from) / static_cast<double>(x.size() - from));
}

// The largest |mean| of x over any whole second but the first.
double LargestMeanAfterFirstSecond(const std::vector<float>& x, int32_t fs) {
    const auto second = static_cast<size_t>(fs);
    double largest = 0.0;
    for (size_t from = second; from + second <= x.size(); from += second) {
        double s = 0.0;
        for (size_t k = from; k < from + second; ++k) s += x[k];
        largest = std::max(largest, std::fabs(s / static_cast<double>(second)));
    }
    return largest;
}

const char* const kModeNames[kReverbModeCount] = {"Velvet", "Lime",   "Twister", "Indigo", "Solarium",
                                                  "Osmose", "Hedera", "Zyphire", "Neptune"};

struct Path {
    const char* name;
    bool spatialization, spin;
};
const Path kPaths[] = {{"binaural", true, false},
                       {"binaural (spin without spatialization)", false, true},
                       {"spin", true, true},
                       {"stereo", false, false}};

}  // namespace

// No mode passes DC, in any output path, at the default, a long or the longest "Reverb
// Time": a constant 0.01 into the reverb alone; the mean of every whole second after the
// first, over 0.01, stays within 0.1 on each side (the most any mode leaves is about 0.02,
// near 10 s). At long times the networks fill for tens of seconds and that ramp passes a
// blocker on the output alone, and "Velvet"'s combs hold what their voices' blockers let
// through of the step, so those cases run 10 s; at the default every mode has settled
// after 3 s. 8000 Hz keeps the runs short and shows the same: with the output side alone
// in the network modes and nothing after the voices in "Velvet", the largest means reach
// 0.24 ("Hedera") to 3.3 ("Solarium") here (3.7 at 48000 Hz), in "Velvet", "Indigo",
// "Solarium", "Osmose", "Hedera" and "Neptune".
TEST(SendOutputDCBlock, NoModePassesDcInAnyOutputPathAtAnyReverbTime) {
    constexpr int32_t fs = 8000, block = 512;
    struct Case {
        double reverbTime;  // seconds
        size_t seconds;     // of input
    };
    for (const Case& c : {Case{2.0, 4}, Case{10.0, 10}, Case{99.0, 10}}) {
        const std::vector<float> dc(c.seconds * fs, 0.01f);
        for (int32_t mode = 0; mode < kReverbModeCount; ++mode) {
            for (const Path& path : kPaths) {
                ReverbArguments a;
                a.sampleRate = fs;
                a.blockSize = block;
                // The data set as the plug-in keeps it: one-tap levels without spatialization.
                a.hrtfDatabase = test::Database(fs, block, path.spatialization ? HRTFDatabase::kFullResponses
                                                                               : HRTFDatabase::kOneTapLevels);
                a.seed = 215;
                a.spatialization = path.spatialization;
                a.spinModulation = path.spin;
                a.decayRate = static_cast<float>(-60.0 / c.reverbTime);
                auto r = CreateReverbOfMode(mode, a);
                const Stereo y = Render(*r, dc, block);
                EXPECT_LE(LargestMeanAfterFirstSecond(y.left, fs) / 0.01, 0.1)
                    << kModeNames[mode] << ", " << path.name << ", " << c.reverbTime << " s, left";
                EXPECT_LE(LargestMeanAfterFirstSecond(y.right, fs) / 0.01, 0.1)
                    << kModeNames[mode] << ", " << path.name << ", " << c.reverbTime << " s, right";
            }
        }
    }
}

// The stage leaves what a listener hears alone, measured with sines at every rate: the
// output side alone (what "Velvet" adds to its voices' own blockers) changes nothing from
// 20 Hz up by more than 0.3 dB (0.1 dB from 40 Hz); the send and the output side in series
// (what the network modes' lowest notes pass) by more than 0.6 dB (0.2 dB from 40 Hz). 1 Hz
// loses more than 10 dB and a step on either side settles to nothing. Both sides of the
// output alike, across blocks.
TEST(SendOutputDCBlock, PassesEverythingFrom20HzAndBlocksDc) {
    struct Tone {
        double hz, minDb, maxDb;  // for the output side alone; twice that for both sides
    };
    for (const int32_t fs : {8000, 22050, 44100, 48000, 96000, 192000}) {
        constexpr int32_t block = 256;
        const double top = 0.45 * fs;
        const size_t frames = static_cast<size_t>(fs) * 4;
        std::vector<float> x(frames);
        Stereo y{std::vector<float>(frames), std::vector<float>(frames)};
        SampleBlock in(block), l(block), r(block);
        for (const Tone& tone : {Tone{1.0, -100.0, -10.0}, Tone{20.0, -0.3, 0.0}, Tone{40.0, -0.1, 0.0},
                                 Tone{1000.0, -0.01, 0.05}, Tone{top, -0.01, 0.05}}) {
            for (size_t k = 0; k < frames; ++k)
                x[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * tone.hz * static_cast<double>(k) / fs));
            for (const bool throughSend : {false, true}) {
                SendOutputDCBlock stage(fs, block);
                for (size_t pos = 0; pos < frames; pos += block) {
                    const auto n = static_cast<int32_t>(std::min<size_t>(block, frames - pos));
                    std::copy_n(x.begin() + static_cast<long>(pos), n, in.begin());
                    std::fill(l.begin(), l.end(), 0.0f);
                    std::fill(r.begin(), r.end(), 0.0f);
                    // A reverb that passes its send unchanged to both sides.
                    const auto reverb = [n](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
                        std::copy_n(send.begin(), n, left.begin());
                        std::copy_n(send.begin(), n, right.begin());
                    };
                    if (throughSend) {
                        stage.Add(in, l, r, n, reverb);
                    } else {
                        stage.AddOutput(l, r, n, [&](SampleBlock& left, SampleBlock& right) { reverb(in, left, right); });
                    }
                    std::copy_n(l.begin(), n, y.left.begin() + static_cast<long>(pos));
                    std::copy_n(r.begin(), n, y.right.begin() + static_cast<long>(pos));
                }
                // The last two seconds: whole periods down to 1 Hz, long after the stage settled.
                const size_t from = frames / 2;
                const double db = 20.0 * std::log10(Rms(y.left, from) / Rms(x, from));
                const double sides = throughSend ? 2.0 : 1.0;
                EXPECT_GE(db, sides * tone.minDb) << fs << " Hz, tone " << tone.hz << ", send side " << throughSend;
                EXPECT_LE(db, sides * tone.maxDb) << fs << " Hz, tone " << tone.hz << ", send side " << throughSend;
                EXPECT_EQ(y.left, y.right);
            }
        }
    }
    // A step into either side: nothing left of it after a second.
    for (const int32_t fs : {8000, 48000, 192000}) {
        constexpr int32_t block = 256;
        SendOutputDCBlock outputSide(fs, block), sendSide(fs, block);
        const SampleBlock ones(block, 1.0f);
        SampleBlock l(block, 0.0f), r(block, 0.0f), sent(block, 0.0f), unused(block, 0.0f);
        for (int k = 0; k * block < fs; ++k) {
            std::fill(l.begin(), l.end(), 0.0f);
            outputSide.AddOutput(l, r, block, [&](SampleBlock& left, SampleBlock&) { left = ones; });
            sendSide.Add(ones, unused, unused, block,
                         [&](const SampleBlock& send, SampleBlock&, SampleBlock&) { sent = send; });
        }
        EXPECT_LT(std::fabs(l[block - 1]), 1e-6f) << fs;
        EXPECT_LT(std::fabs(sent[block - 1]), 1e-6f) << fs;
    }
}

// A send side built with a corner of its own ("Indigo" blocks its loop's output at 2 Hz)
// is a first-order high-pass there, block by block and in place, while the output side
// keeps 5 Hz: each tone loses 10 log10(f^2 / (f^2 + corner^2)) dB on each side, within
// 0.05 dB.
TEST(SendOutputDCBlock, SendSideTakesACornerOfItsOwn) {
    constexpr int32_t fs = 48000, block = 512;
    constexpr double sendCorner = 2.0;
    const size_t frames = static_cast<size_t>(fs) * 8;
    const auto firstOrderDb = [](double hz, double corner) {
        return 10.0 * std::log10(hz * hz / (hz * hz + corner * corner));
    };
    for (const double hz : {1.0, 2.0, 5.0, 20.0}) {
        std::vector<float> x(frames);
        for (size_t k = 0; k < frames; ++k)
            x[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(k) / fs));
        SendOutputDCBlock stage(fs, block, sendCorner);
        std::vector<float> sent(frames), out(frames);
        SampleBlock l(block), r(block);
        for (size_t pos = 0; pos < frames; pos += block) {
            SampleBlock in(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos + block));
            std::fill(l.begin(), l.end(), 0.0f);
            stage.AddOutput(l, r, block, [&](SampleBlock& left, SampleBlock&) { left = in; });
            stage.BlockSend(in, block);
            std::copy(in.begin(), in.end(), sent.begin() + static_cast<long>(pos));
            std::copy(l.begin(), l.end(), out.begin() + static_cast<long>(pos));
        }
        // The last four seconds: whole periods, long after the stage settled.
        const size_t from = frames / 2;
        EXPECT_NEAR(20.0 * std::log10(Rms(sent, from) / Rms(x, from)), firstOrderDb(hz, sendCorner), 0.05) << hz;
        EXPECT_NEAR(20.0 * std::log10(Rms(out, from) / Rms(x, from)), firstOrderDb(hz, SendOutputDCBlock::kCornerHz),
                    0.05)
            << hz;
    }
}

// Reset silences the stage: after a step on the send and both outputs, Reset, then silence
// in gives silence out, on the send as on the outputs.
TEST(SendOutputDCBlock, ResetSilences) {
    SendOutputDCBlock stage(48000, 64);
    SampleBlock l(64, 0.0f), r(64, 0.0f), sent(64, 1.0f);
    const auto echo = [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        sent = send;
        left = send;
        for (size_t k = 0; k < right.size(); ++k) right[k] = -send[k];
    };
    stage.Add(SampleBlock(64, 1.0f), l, r, 64, echo);
    stage.Reset();
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    stage.Add(SampleBlock(64, 0.0f), l, r, 64, echo);
    EXPECT_EQ(sent, SampleBlock(64, 0.0f));
    EXPECT_EQ(l, SampleBlock(64, 0.0f));
    EXPECT_EQ(r, SampleBlock(64, 0.0f));
}
