#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "reverb/OutputDCBlock.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Render;
using test::Stereo;

namespace {

// Mean of x over its last `frames` samples.
double Mean(const std::vector<float>& x, size_t frames) {
    double s = 0.0;
    for (size_t k = x.size() - frames; k < x.size(); ++k) s += x[k];
    return s / static_cast<double>(frames);
}

// Root mean square of x from `from` on.
double Rms(const std::vector<float>& x, size_t from) {
    return std::sqrt(test::Energy(x, from) / static_cast<double>(x.size() - from));
}

const char* const kModeNames[kReverbModeCount] = {"Velvet", "Lime",   "Twister", "Indigo", "Solarium",
                                                  "Osmose", "Hedera", "Zyphire", "Neptune"};
const char* const kPathNames[4] = {"binaural", "stereo", "spin", "spin without spatialization"};

}  // namespace

// No mode passes DC, in any output path: a constant 0.01 into the reverb alone (the default
// room, "Reverb Time" 2 s); the mean of the last second over 0.01 is each side's DC gain.
// At this reverb time every mode's DC output has settled after 2 s (without the output
// stage, 3 s and 10 s give the same gains, up to 34, within 1.5 %).
TEST(OutputDCBlock, NoModePassesDcInAnyOutputPath) {
    constexpr int32_t fs = 22050, block = 512;
    const std::vector<float> dc(static_cast<size_t>(3 * fs), 0.01f);
    for (int32_t mode = 0; mode < kReverbModeCount; ++mode) {
        for (int32_t path = 0; path < 4; ++path) {
            ReverbArguments a;
            a.sampleRate = fs;
            a.blockSize = block;
            a.hrtfDatabase = test::Database(fs, block);
            a.seed = 215;
            a.spatialization = path % 2 == 0;
            a.spinModulation = path >= 2;
            auto r = CreateReverbOfMode(mode, a);
            const Stereo y = Render(*r, dc, block);
            EXPECT_LE(std::fabs(Mean(y.left, fs) / 0.01), 0.1) << kModeNames[mode] << ", " << kPathNames[path];
            EXPECT_LE(std::fabs(Mean(y.right, fs) / 0.01), 0.1) << kModeNames[mode] << ", " << kPathNames[path];
        }
    }
}

// The stage leaves what a listener hears alone: measured with sines at every rate, nothing
// from 20 Hz to near the Nyquist frequency changes by more than 0.3 dB (0.1 dB from 40 Hz);
// 1 Hz loses more than 10 dB and a step settles to nothing. Both sides alike, across blocks.
TEST(OutputDCBlock, PassesEverythingFrom20HzAndBlocksDc) {
    for (const int32_t fs : {8000, 22050, 44100, 48000, 96000, 192000}) {
        constexpr int32_t block = 256;
        struct Tone {
            double hz, minDb, maxDb;
        };
        const double top = 0.45 * fs;
        for (const Tone& tone : {Tone{1.0, -100.0, -10.0}, Tone{20.0, -0.3, 0.0}, Tone{40.0, -0.1, 0.0},
                                 Tone{1000.0, -0.01, 0.05}, Tone{top, -0.01, 0.05}}) {
            const size_t frames = static_cast<size_t>(fs) * 4;
            std::vector<float> x(frames);
            for (size_t k = 0; k < frames; ++k)
                x[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * tone.hz * static_cast<double>(k) / fs));
            OutputDCBlock stage(fs, block);
            Stereo y{std::vector<float>(frames), std::vector<float>(frames)};
            SampleBlock l(block), r(block);
            for (size_t pos = 0; pos < frames; pos += block) {
                const auto n = static_cast<int32_t>(std::min<size_t>(block, frames - pos));
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(r.begin(), r.end(), 0.0f);
                stage.Add(l, r, n, [&](SampleBlock& left, SampleBlock& right) {
                    std::copy_n(x.begin() + static_cast<long>(pos), n, left.begin());
                    std::copy_n(x.begin() + static_cast<long>(pos), n, right.begin());
                });
                std::copy_n(l.begin(), n, y.left.begin() + static_cast<long>(pos));
                std::copy_n(r.begin(), n, y.right.begin() + static_cast<long>(pos));
            }
            // The last two seconds: whole periods down to 1 Hz, long after the stage settled.
            const size_t from = frames / 2;
            const double db = 20.0 * std::log10(Rms(y.left, from) / Rms(x, from));
            EXPECT_GE(db, tone.minDb) << fs << " Hz, tone " << tone.hz;
            EXPECT_LE(db, tone.maxDb) << fs << " Hz, tone " << tone.hz;
            EXPECT_EQ(y.left, y.right);
        }
        OutputDCBlock stage(fs, block);
        SampleBlock l(block, 0.0f), r(block, 0.0f);
        for (int k = 0; k * block < fs; ++k) {
            std::fill(l.begin(), l.end(), 0.0f);
            stage.Add(l, r, block, [](SampleBlock& left, SampleBlock&) { std::fill(left.begin(), left.end(), 1.0f); });
        }
        EXPECT_LT(std::fabs(l[block - 1]), 1e-6f) << fs;
    }
}

// Reset silences the stage: after a step, Reset, then silence in gives silence out.
TEST(OutputDCBlock, ResetSilences) {
    OutputDCBlock stage(48000, 64);
    SampleBlock l(64, 0.0f), r(64, 0.0f);
    stage.Add(l, r, 64, [](SampleBlock& left, SampleBlock& right) {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), -1.0f);
    });
    stage.Reset();
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    stage.Add(l, r, 64, [](SampleBlock&, SampleBlock&) {});
    EXPECT_EQ(l, SampleBlock(64, 0.0f));
    EXPECT_EQ(r, SampleBlock(64, 0.0f));
}
