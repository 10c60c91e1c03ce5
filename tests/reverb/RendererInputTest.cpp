// A path that leaves a reverb's HRTF renderers idle (stereo, or "Lime"'s turning stereo)
// clears them, in every mode: once the tail has died away there, the binaural path plays
// nothing of what the renderers last rendered, whether that was the reverb's own output
// (binaural) or the send (spin).

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reverb/ReverbFactory.h"
#include "reverb/ReverbTestKit.h"

using namespace orlune;

using test::Database;
using test::Render;
using test::Stereo;

namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kBlock = 64;

float Loudest(const Stereo& y) { return std::max(test::Peak(y.left), test::Peak(y.right)); }

}  // namespace

TEST(RendererInput, RenderersComeBackSilentAfterTheStereoPath) {
    // Spatialization goes off and on again; spin is as `before` up to the switch and as
    // `after` from it on. With spin kept on, "Lime" plays its turning stereo in between;
    // the other modes stay binaural there.
    const struct {
        bool before, after;
        const char* path;
    } cases[] = {{false, false, "from the binaural path"},
                 {true, false, "from the spin path"},
                 {true, true, "from the spin path, spin kept on"}};
    for (int mode = 0; mode < kReverbModeCount; ++mode) {
        for (const auto& c : cases) {
            ReverbArguments a;
            a.sampleRate = kRate;
            a.blockSize = kBlock;
            a.hrtfDatabase = Database(kRate, kBlock);
            a.spinModulation = c.before;
            a.decayRate = a.highFrequencyDecayRate = -600.0f;  // 300 dB in the half second below
            const auto r = CreateReverbOfMode(mode, a);
            const float steady = Loudest(Render(*r, test::Noise(20 * kBlock, 3), kBlock));
            r->SetSpatialization(false);
            r->SetSpinModulation(c.after);
            Render(*r, std::vector<float>(64 * kBlock, 0.0f), kBlock);
            r->SetSpatialization(true);
            // What is left of the tail lies below -70 dB in every mode; what the renderers
            // held was at the steady level.
            const float left = Loudest(Render(*r, std::vector<float>(4 * kBlock, 0.0f), kBlock));
            EXPECT_LT(left, 1e-3f * steady) << "mode " << mode << ", " << c.path << ": " << left / steady;
        }
    }
}
