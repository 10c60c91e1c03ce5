// A path that leaves a reverb's HRTF renderers idle (stereo) clears them, in every mode:
// once the tail has died away there, the binaural path plays nothing of what the renderers
// last rendered, whether that was the reverb's own output (binaural) or the send (spin).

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
    for (int mode = 0; mode < kReverbModeCount; ++mode) {
        for (const bool spin : {false, true}) {
            ReverbArguments a;
            a.sampleRate = kRate;
            a.blockSize = kBlock;
            a.hrtfDatabase = Database(kRate, kBlock);
            a.spinModulation = spin;
            a.decayRate = a.highFrequencyDecayRate = -600.0f;  // 300 dB in the half second below
            const auto r = CreateReverbOfMode(mode, a);
            const float steady = Loudest(Render(*r, test::Noise(20 * kBlock, 3), kBlock));
            r->SetSpatialization(false);
            r->SetSpinModulation(false);
            Render(*r, std::vector<float>(64 * kBlock, 0.0f), kBlock);
            r->SetSpatialization(true);
            // What is left of the tail lies below -70 dB in every mode; what the renderers
            // held was at the steady level.
            EXPECT_LT(Loudest(Render(*r, std::vector<float>(4 * kBlock, 0.0f), kBlock)), 1e-3f * steady)
                << "mode " << mode << (spin ? ", from the spin path" : ", from the binaural path");
        }
    }
}
