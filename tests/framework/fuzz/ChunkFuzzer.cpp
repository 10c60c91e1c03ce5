// libFuzzer target: arbitrary bytes handed as a bank chunk or a program chunk to a plug-in
// on the framework with the plug-in's own parameter table and factory presets. Checks the
// property of common/ChunkProperty.h: a refused chunk leaves every preset, name, current
// value and the current program as they were, an accepted one restores what it holds.
// Built with clang by `make fuzz` (not part of the CTest suite, which runs the property on
// fixed and seeded random inputs instead).
//
// Input: byte 0 bit 0 chooses a bank (1) or a program chunk (0), bit 1 hands the same
// bytes over a second time as the other kind; byte 1 the program selected first, byte 2
// a parameter then moved without storing it, byte 3 its normalised value (/255); the rest
// is the chunk. The seeds in corpus/ are a program chunk, a bank with three initialised
// slots and a bank of one named slot cut after it, each behind such four bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ChunkProperty.h"
#include "framework/IPlugVST.h"
#include "plugin/OrluneParameters.h"
#include "plugin/OrlunePresets.h"

namespace {

using namespace orlune;

constexpr PluginConfiguration kConfiguration{
    .parameterCount = kNumParams,
    .channelConfigurations = "2-2",
    .presetCount = kNumPresets,
    .effectName = "Chunk fuzzer",
};

// The plug-in's parameters and presets as its constructor declares them, without audio.
class ParameterTablePlugin : public IPlugVST {
public:
    ParameterTablePlugin() : IPlugVST(nullptr, kConfiguration) {
        DefineOrluneParameters(*this, [](int) {});
        AddFactoryPresets(*this);
        FillEmptyPresets("Default", kNumPresets);
    }
};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void Check(IPlugBase& plug, const StateChunk& chunk, bool bank) {
    const std::string broken = testing::CheckChunk(plug, chunk, bank);
    if (!broken.empty()) Fail("chunk property broken", broken);
}

// One instance for all inputs (building the 175 presets costs more than a run), brought
// back to the state it had when new before each input, and checked to be so, so that every
// input starts from the same state.
class Instance {
public:
    Instance() { pristine_ = testing::Capture(plug_); }

    ParameterTablePlugin& Fresh() {
        // Every slot a chunk changed gets its first values and name back (all are
        // initialised: the constructor fills the empty ones).
        for (int p = 0; p < plug_.NumPresets(); ++p) {
            const PresetRecord& first = pristine_.presets[static_cast<size_t>(p)];
            if (SamePreset(*plug_.PresetAt(p), first)) continue;
            plug_.SelectPreset(p);
            SetValues(first.state);
            plug_.ModifyCurrentPreset(first.name.c_str());
        }
        plug_.SelectPreset(pristine_.currentPreset);
        for (int i = 0; i < plug_.NumParams(); ++i) plug_.ParameterAt(i)->Set(pristine_.values[static_cast<size_t>(i)]);
        if (const std::string d = testing::Difference(testing::Capture(plug_), pristine_); !d.empty())
            Fail("the instance could not be brought back to its first state", d);
        return plug_;
    }

private:
    void SetValues(const StateChunk& state) {
        for (int i = 0; i < plug_.NumParams(); ++i) {
            double v = 0.0;
            state.GetDouble(&v, 8 * i);
            plug_.ParameterAt(i)->Set(v);
        }
    }
    static bool SamePreset(const PresetRecord& a, const PresetRecord& b) {
        return a.initialised == b.initialised && a.name == b.name && a.state == b.state;
    }

    ParameterTablePlugin plug_;
    testing::InstanceState pristine_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    static Instance instance;
    ParameterTablePlugin& plug = instance.Fresh();
    const bool bank = data[0] & 1, both = data[0] & 2;
    plug.SelectPreset(data[1] % plug.NumPresets());
    plug.SetParameterFromHost(data[2] % plug.NumParams(), static_cast<float>(data[3] / 255.0));
    const StateChunk chunk(data + 4, static_cast<int>(size - 4));
    Check(plug, chunk, bank);
    if (both) Check(plug, chunk, !bank);
    return 0;
}
