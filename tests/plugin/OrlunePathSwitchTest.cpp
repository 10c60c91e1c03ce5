// Switching "Enable Spatialization" or "Spin Modulation" while the reverb plays moves the
// reverb between its binaural, spin and stereo output paths. With steady noise into one
// input and the reverb solo, the 50 ms after a switch may be no louder than the steady
// output around it, in every mode, either direction and blocks of 64 and 512 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kRate = 48000;
constexpr size_t kMs = kRate / 1000;

// The flag each switch turns over, from both flags on: the eight switches pass every
// setting and turn each flag over there once. The first moves the reverb from the spin
// path into the binaural path while its tail plays.
constexpr int kWalk[] = {kEnableSpatialization, kSpinModulation, kEnableSpatialization, kSpinModulation,
                         kSpinModulation,       kEnableSpatialization, kSpinModulation, kEnableSpatialization};

// Largest magnitude on either output over [from, to).
double Peak(const std::vector<Channel>& out, size_t from, size_t to) {
    double p = 0.0;
    for (const Channel& channel : out)
        for (size_t k = from; k < to; ++k) p = std::max(p, std::fabs(channel[k]));
    return p;
}

}  // namespace

TEST(OrlunePathSwitch, NoSwitchOfEitherFlagIsLouderThanTheSteadyReverb) {
    // A switch every 250 ms after 400 ms of noise. Each is measured as the largest sample in
    // the 50 ms after it over the larger of the steady peaks in the 150 ms before it and in
    // 100 to 250 ms after it (after a "Spin Modulation" switch the reverb starts again).
    const size_t warmUp = 400 * kMs, spacing = 250 * kMs;
    const size_t frames = warmUp + std::size(kWalk) * spacing;
    const Channel noise = Noise<Channel>(frames, 7, 0.5);
    std::vector<Channel> out(2, Channel(frames));
    for (int block : {64, 512}) {
        OrluneTestHost host(kRate, block);
        host.Set(kSoloReverb, 1);
        bool on[2] = {true, true};  // "Enable Spatialization", "Spin Modulation"
        host.Set(kEnableSpatialization, 1);
        host.Set(kSpinModulation, 1);
        for (int mode = 0; mode < kReverbModeCount; ++mode) {
            host.Set(kReverbMode, mode);
            host.Dispatch(vst2::effMainsChanged, 0, 0);
            host.Dispatch(vst2::effMainsChanged, 0, 1);
            size_t at = 0;
            const auto play = [&](size_t until) {
                while (at < until) {  // in pieces, as a host streams
                    const size_t end = std::min(until, at + 4096);
                    const auto part = host.Render({Channel(noise.begin() + static_cast<long>(at),
                                                           noise.begin() + static_cast<long>(end))},
                                                  end - at, block);
                    for (size_t c = 0; c < 2; ++c) std::copy(part[c].begin(), part[c].end(), out[c].begin() + static_cast<long>(at));
                    at = end;
                }
            };
            play(warmUp);
            for (int flag : kWalk) {
                bool& value = on[flag == kEnableSpatialization ? 0 : 1];
                value = !value;
                host.Set(flag, value ? 1 : 0);
                play(at + spacing);
            }
            for (size_t s = 0; s < std::size(kWalk); ++s) {
                const size_t t = warmUp + s * spacing;
                const double steady = std::max(Peak(out, t - 150 * kMs, t), Peak(out, t + 100 * kMs, t + 250 * kMs));
                EXPECT_LE(20.0 * std::log10(Peak(out, t, t + 50 * kMs) / steady), 3.0)
                    << "mode " << mode << ", blocks of " << block << ", switch " << s + 1
                    << (kWalk[s] == kEnableSpatialization ? " (Enable Spatialization)" : " (Spin Modulation)");
            }
        }
    }
}
