#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "TestHost.h"
#include "framework/VSTEntry.h"
#include "gain/GainPlugin.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

std::unique_ptr<GainPlugin> MakeGain(vst2::HostCallback host = nullptr) {
    vst2::AEffect* effect = CreateVSTInstance<GainPlugin>(host);
    return std::unique_ptr<GainPlugin>(static_cast<GainPlugin*>(IPlugVST::FromEffect(effect)));
}

std::vector<double> Values(const IPlugBase& plug) {
    std::vector<double> v;
    for (int i = 0; i < plug.NumParams(); ++i) v.push_back(plug.ParameterAt(i)->Value());
    return v;
}

struct BankView {
    std::vector<std::string> names;
    std::vector<bool> initialised;
    std::vector<StateChunk> states;
};

BankView Bank(const IPlugBase& plug) {
    BankView view;
    for (int i = 0; i < plug.NumPresets(); ++i) {
        view.names.push_back(plug.PresetAt(i)->name);
        view.initialised.push_back(plug.PresetAt(i)->initialised);
        view.states.push_back(plug.PresetAt(i)->state);
    }
    return view;
}

bool operator==(const BankView& a, const BankView& b) {
    return a.names == b.names && a.initialised == b.initialised && a.states == b.states;
}

}  // namespace

TEST(PluginState, PresetsAreDeclaredFilledAndSelected) {
    auto plug = MakeGain();
    ASSERT_EQ(plug->NumPresets(), 3);
    EXPECT_EQ(plug->PresetName(0), "Unity");
    EXPECT_EQ(plug->PresetName(1), "Half");
    EXPECT_EQ(plug->PresetName(2), "Empty");  // filled by the entry point
    EXPECT_FALSE(plug->AddPreset("Extra", std::array{1.0, 1.0}));  // no slot free

    ASSERT_TRUE(plug->SelectPreset(1));
    EXPECT_EQ(plug->CurrentPreset(), 1);
    EXPECT_NEAR(plug->ParameterAt(GainPlugin::kGain)->Value(), -6.0206, 1e-12);
    EXPECT_FALSE(plug->SelectPreset(3));
    EXPECT_FALSE(plug->SelectPreset(-1));
    EXPECT_EQ(plug->CurrentPreset(), 1);

    plug->ParameterAt(GainPlugin::kGain)->Set(3.0);
    plug->ModifyCurrentPreset("Louder");
    EXPECT_EQ(plug->PresetName(1), "Louder");
    plug->SelectPreset(0);
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), 0.0);
    plug->SelectPreset(1);
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), 3.0);
}

TEST(PluginState, EmptySlotBecomesNumberedUserPreset) {
    GainPlugin plug(nullptr);  // without the entry point the third slot stays empty
    plug.ParameterAt(GainPlugin::kGain)->Set(-12.0);
    ASSERT_TRUE(plug.SelectPreset(2));
    EXPECT_EQ(plug.PresetName(2), "user preset 1");
    EXPECT_TRUE(plug.PresetAt(2)->initialised);
    plug.ParameterAt(GainPlugin::kGain)->Set(0.0);
    plug.SelectPreset(2);
    EXPECT_EQ(plug.ParameterAt(GainPlugin::kGain)->Value(), -12.0);
}

TEST(PluginState, ProgramChunkRoundTripAndLayout) {
    auto a = MakeGain();
    a->ParameterAt(GainPlugin::kGain)->Set(-7.5);
    a->ParameterAt(GainPlugin::kInvert)->Set(1);
    StateChunk chunk;
    ASSERT_TRUE(a->GetProgramChunk(&chunk));
    ASSERT_EQ(chunk.Size(), 8 + 2 * 8);
    int32_t magic = 0, version = 0;
    chunk.GetInt32(&magic, 0);
    chunk.GetInt32(&version, 4);
    EXPECT_EQ(magic, 0x70666674);
    EXPECT_EQ(version, 0x00010000);
    double gain = 0;
    chunk.GetDouble(&gain, 8);
    EXPECT_EQ(gain, -7.5);

    auto b = MakeGain();
    int callsBefore = b->parameterCalls;
    ASSERT_TRUE(b->SetProgramChunk(chunk));
    EXPECT_EQ(Values(*b), Values(*a));
    EXPECT_EQ(b->parameterCalls - callsBefore, GainPlugin::kNumParams);
    // Restoring also stores the values into the current program.
    StateChunk stored;
    b->SerializeParams(&stored);
    EXPECT_EQ(b->PresetAt(b->CurrentPreset())->state, stored);
}

TEST(PluginState, ChunkWithoutHeaderIsReadFromItsFirstByte) {
    auto plug = MakeGain();
    StateChunk raw;
    raw.PutDouble(-20.0);
    raw.PutDouble(1.0);
    ASSERT_TRUE(plug->SetProgramChunk(raw));
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), -20.0);
}

TEST(PluginState, RestoredValuesAreClampedAndNaNIgnored) {
    auto plug = MakeGain();
    StateChunk chunk;
    IPlugBase::WriteChunkHeader(&chunk);
    chunk.PutDouble(1e9);
    chunk.PutDouble(std::nan(""));
    ASSERT_TRUE(plug->SetProgramChunk(chunk));
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), 12.0);
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kInvert)->Value(), 0.0);
}

TEST(PluginState, BankChunkRoundTrip) {
    auto a = MakeGain();
    a->SelectPreset(1);
    a->ParameterAt(GainPlugin::kGain)->Set(-3.0);  // stored into program 1 by GetBankChunk
    a->SelectPreset(2);
    a->ModifyCurrentPreset("Renamed");
    a->SelectPreset(1);
    a->ParameterAt(GainPlugin::kGain)->Set(-3.0);
    StateChunk bank;
    ASSERT_TRUE(a->GetBankChunk(&bank));

    auto b = MakeGain();
    ASSERT_TRUE(b->SetBankChunk(bank));
    EXPECT_TRUE(Bank(*b) == Bank(*a));
    // The current program (0 in b) is applied after the bank is read.
    EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), 0.0);
    b->SelectPreset(1);
    EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), -3.0);
    EXPECT_EQ(b->PresetName(2), "Renamed");
}

TEST(PluginState, BankChunkOfOldVersionRestoresTheProgramOnly) {
    auto plug = MakeGain();
    StateChunk chunk;
    chunk.PutInt32(IPlugBase::kChunkMagic);
    chunk.PutInt32(0x0000FFFF);
    chunk.PutDouble(-9.0);
    chunk.PutDouble(0.0);
    BankView before = Bank(*plug);
    ASSERT_TRUE(plug->SetBankChunk(chunk));
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), -9.0);
    EXPECT_EQ(plug->PresetName(1), before.names[1]);
}

TEST(PluginState, TruncatedProgramChunkChangesNothing) {
    auto a = MakeGain();
    a->ParameterAt(GainPlugin::kGain)->Set(-7.5);
    StateChunk full;
    a->GetProgramChunk(&full);
    for (int size = 9; size < full.Size(); ++size) {  // a header alone reads as a header
        auto b = MakeGain();
        std::vector<double> before = Values(*b);
        StateChunk cut(full.Data(), size);
        EXPECT_FALSE(b->SetProgramChunk(cut)) << size;
        EXPECT_EQ(Values(*b), before) << size;
    }
}

TEST(PluginState, BankChunkStopsAtTheFirstBadFieldKeepingEarlierSlots) {
    auto a = MakeGain();
    a->SelectPreset(2);
    a->ModifyCurrentPreset("Third");
    StateChunk bank;
    a->GetBankChunk(&bank);

    // Negative and huge name lengths in the second slot.
    for (int32_t badLength : {-1, -100000, 0x7FFFFFFF, 1 << 20}) {
        StateChunk bad;
        IPlugBase::WriteChunkHeader(&bad);
        bad.PutString("First");
        bad.PutUInt8(1);
        bad.PutDouble(-1.0);
        bad.PutDouble(0.0);
        bad.PutInt32(badLength);
        bad.PutBytes("xxxx", 4);
        auto b = MakeGain();
        BankView before = Bank(*b);
        EXPECT_FALSE(b->SetBankChunk(bad));
        EXPECT_EQ(b->PresetName(0), "First");
        EXPECT_EQ(b->PresetName(1), before.names[1]);
        EXPECT_EQ(b->PresetName(2), before.names[2]);
    }
}

// Truncations at every length, random byte changes and random garbage: never a read past
// the end (the sanitizer build checks), never a value outside a parameter's range.
TEST(PluginState, CorruptChunksAreHarmless) {
    auto a = MakeGain();
    a->SelectPreset(2);
    a->ModifyCurrentPreset("A longer preset name");
    StateChunk bank, program;
    a->GetBankChunk(&bank);
    a->GetProgramChunk(&program);
    std::mt19937 random(20261214);
    auto b = MakeGain();
    auto check = [&](const StateChunk& chunk) {
        b->SetBankChunk(chunk);
        b->SetProgramChunk(chunk);
        for (int i = 0; i < b->NumParams(); ++i) {
            const ParameterRecord* p = b->ParameterAt(i);
            ASSERT_FALSE(std::isnan(p->Value()));
            ASSERT_GE(p->Value(), p->Minimum());
            ASSERT_LE(p->Value(), p->Maximum());
        }
        for (int i = 0; i < b->NumPresets(); ++i) ASSERT_LE(b->PresetName(i).size(), 255u);
    };
    for (int size = 0; size <= bank.Size(); ++size) check(StateChunk(bank.Data(), size));
    for (int round = 0; round < 300; ++round) {
        StateChunk source = (round % 2) ? bank : program;
        std::vector<uint8_t> bytes(source.Data(), source.Data() + source.Size());
        int changes = 1 + static_cast<int>(random() % 8);
        for (int c = 0; c < changes; ++c) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        bytes.resize(random() % (bytes.size() + 1));
        check(StateChunk(bytes.data(), static_cast<int>(bytes.size())));
        std::vector<uint8_t> garbage(random() % 300);
        for (auto& g : garbage) g = static_cast<uint8_t>(random());
        check(StateChunk(garbage.data(), static_cast<int>(garbage.size())));
    }
}

TEST(PluginState, EditorChangeInformsTheHostAndReachesThePlugin) {
    RecordingHost::Clear();
    auto plug = MakeGain(&RecordingHost::Callback);
    int calls = plug->parameterCalls;
    plug->SetParameterFromEditor(GainPlugin::kGain, 0.5);
    EXPECT_EQ(RecordingHost::automations, 1);
    EXPECT_EQ(RecordingHost::lastIndex, GainPlugin::kGain);
    EXPECT_FLOAT_EQ(RecordingHost::lastValue, 0.5f);
    EXPECT_EQ(plug->parameterCalls, calls + 1);
    EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), -24.0);
    plug->SetParameterFromEditor(5, 0.5);  // no such parameter
    plug->SetParameterFromEditor(-1, 0.5);
    EXPECT_EQ(RecordingHost::automations, 1);
    plug->SelectPreset(1);  // from the editor's preset menu: the host redraws
    EXPECT_EQ(RecordingHost::updateDisplays, 1);
    // Told while the plug-in's lock is held, the host hears it once the lock is released.
    {
        PluginLock held(plug->Mutex());
        plug->SetParameterFromEditor(GainPlugin::kGain, 0.25);
        plug->SelectPreset(0);
        EXPECT_EQ(RecordingHost::automations, 1);
        EXPECT_EQ(RecordingHost::updateDisplays, 1);
    }
    EXPECT_EQ(RecordingHost::automations, 2);
    EXPECT_FLOAT_EQ(RecordingHost::lastValue, 0.25f);
    EXPECT_EQ(RecordingHost::updateDisplays, 2);
}
