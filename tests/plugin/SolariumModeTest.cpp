// Reverb mode 4 "Solarium" heard through the whole plug-in: its factory presets sound as a
// reverb, and a preset sounds the same whichever preset came before it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "reverb/ReverbMelpomene.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

intptr_t ProgramNamed(OrluneTestHost& host, const std::string& name) {
    for (int i = 0; i < host.plug->NumPresets(); ++i)
        if (host.plug->PresetName(i) == name) return i;
    ADD_FAILURE() << name;
    return 0;
}

// The reverb alone, after a stream reset, answering an impulse on every input.
std::vector<std::vector<double>> SoloImpulseResponse(OrluneTestHost& host, size_t frames) {
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    return host.Render(std::vector<std::vector<double>>(8, Impulse<Channel>(frames, 0, 0.5)), frames, 512);
}

}  // namespace

TEST(SolariumInThePlugin, EveryModeFourPresetIsAReverb) {
    OrluneTestHost host(8000, 512);
    host.Set(kSoloReverb, 1);
    const auto& modes = host.plug->PresetModes();
    int heard = 0;
    for (size_t p = 0; p < modes.size(); ++p) {
        if (modes[p] != 4) continue;
        host.Dispatch(vst2::effSetProgram, 0, static_cast<intptr_t>(p));
        ASSERT_NE(dynamic_cast<ReverbMelpomene*>(host.plug->CurrentReverb()), nullptr) << p;
        host.Set(kSoloReverb, 1);
        const auto out = SoloImpulseResponse(host, 8000);
        const double total = Energy(out[0]) + Energy(out[1]);
        ASSERT_TRUE(std::isfinite(total)) << p;
        EXPECT_GT(total, 1e-4) << p;
        ++heard;
    }
    EXPECT_GE(heard, 5);
}

TEST(SolariumInThePlugin, APresetSoundsTheSameWhicheverPresetCameBefore) {
    // Each preset after one that shares its "Swell Sends" and after one that does not.
    // "Giant Kiln" and "Warped Kiln" share 0.5 exactly, so the second switch leaves the
    // parameter as it is and changes only the decay and the room.
    struct Case {
        const char *preset, *sameSwell, *otherSwell;
    };
    const auto after = [](const std::string& before, const std::string& preset) {
        OrluneTestHost host(16000, 512);
        host.Dispatch(vst2::effSetProgram, 0, ProgramNamed(host, before));
        host.Dispatch(vst2::effSetProgram, 0, ProgramNamed(host, preset));
        host.Render({}, 512, 512);  // a silent block takes up the gain ramp
        return SoloImpulseResponse(host, 8000);
    };
    for (const Case& c :
         {Case{"Dark Foundary", "Foundary", "Tiny Furnace"}, Case{"Warped Kiln", "Giant Kiln", "Tiny Furnace"}}) {
        const auto a = after(c.sameSwell, c.preset), b = after(c.otherSwell, c.preset);
        ASSERT_GT(Energy(a[0], 4000), 1e-6) << c.preset;
        EXPECT_EQ(a, b) << c.preset;
    }
}
