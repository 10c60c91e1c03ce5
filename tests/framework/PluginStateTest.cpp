#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "TestHost.h"
#include "common/ChunkProperty.h"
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

// A bank that fails anywhere is refused whole: the slots read before the bad field, the
// current program and an edit not yet stored into it all stay as they were.
TEST(PluginState, RefusedBankChunkChangesNothing) {
    auto a = MakeGain();
    a->SelectPreset(2);
    a->ModifyCurrentPreset("Third");
    StateChunk bank;
    a->GetBankChunk(&bank);

    std::vector<StateChunk> refused;
    // Negative and huge name lengths in the second slot, after a good first one.
    for (int32_t badLength : {-1, -100000, 0x7FFFFFFF, 1 << 20}) {
        StateChunk bad;
        IPlugBase::WriteChunkHeader(&bad);
        bad.PutString("First");
        bad.PutUInt8(1);
        bad.PutDouble(-1.0);
        bad.PutDouble(0.0);
        bad.PutInt32(badLength);
        bad.PutBytes("xxxx", 4);
        refused.push_back(bad);
    }
    StateChunk header;  // the header alone
    IPlugBase::WriteChunkHeader(&header);
    refused.push_back(header);
    for (int size : {12, 20, bank.Size() / 2, bank.Size() - 1}) refused.emplace_back(bank.Data(), size);

    for (const StateChunk& chunk : refused) {
        auto b = MakeGain();
        b->SelectPreset(1);
        b->ParameterAt(GainPlugin::kGain)->Set(-31.0);  // not stored into program 1
        const BankView before = Bank(*b);
        EXPECT_FALSE(b->SetBankChunk(chunk)) << chunk.Size();
        EXPECT_TRUE(Bank(*b) == before) << chunk.Size();
        EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), -31.0) << chunk.Size();
        EXPECT_EQ(b->CurrentPreset(), 1) << chunk.Size();
    }
}

// With the header, the body of a program chunk is one program: a bank, a longer or a
// shorter body is refused and changes nothing. Without the header a chunk is read from its
// first byte as before, trailing bytes and all.
TEST(PluginState, ProgramChunkWithTheHeaderHoldsExactlyOneProgram) {
    auto a = MakeGain();
    a->ParameterAt(GainPlugin::kGain)->Set(-7.5);
    StateChunk program, bank;
    a->GetProgramChunk(&program);
    a->GetBankChunk(&bank);
    StateChunk longer = program, padded = program, trailing = bank;
    longer.PutUInt8(0);
    padded.PutDouble(1.0);
    for (int k = 0; k < 1000; ++k) trailing.PutUInt8(static_cast<uint8_t>(k));
    for (const StateChunk* chunk : {&bank, &longer, &padded, &trailing}) {
        auto b = MakeGain();
        b->ParameterAt(GainPlugin::kGain)->Set(-31.0);
        const BankView before = Bank(*b);
        EXPECT_FALSE(b->SetProgramChunk(*chunk)) << chunk->Size();
        EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), -31.0) << chunk->Size();
        EXPECT_TRUE(Bank(*b) == before) << chunk->Size();
    }
    auto b = MakeGain();
    EXPECT_TRUE(b->SetProgramChunk(program));
    EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), -7.5);

    StateChunk legacy;
    legacy.PutDouble(-20.0);
    legacy.PutDouble(1.0);
    legacy.PutDouble(5.0);  // past the last parameter: not read
    EXPECT_TRUE(b->SetProgramChunk(legacy));
    EXPECT_EQ(b->ParameterAt(GainPlugin::kGain)->Value(), -20.0);
    EXPECT_EQ(b->ParameterAt(GainPlugin::kInvert)->Value(), 1.0);
}

// A whole-number parameter takes the nearest whole number from a chunk, as it does from
// the host and the editor: a program chunk sets it, a bank stores it so into its slot.
TEST(PluginState, WholeNumberParametersFromChunksAreRounded) {
    struct Case {
        double stored, held;
    };
    for (Case c : {Case{0.4, 0.0}, Case{0.5, 1.0}, Case{0.75, 1.0}, Case{1e9, 1.0}, Case{-0.3, 0.0}}) {
        auto plug = MakeGain();
        StateChunk program;
        IPlugBase::WriteChunkHeader(&program);
        program.PutDouble(-2.25);
        program.PutDouble(c.stored);
        ASSERT_TRUE(plug->SetProgramChunk(program)) << c.stored;
        EXPECT_EQ(plug->ParameterAt(GainPlugin::kInvert)->Value(), c.held) << c.stored;
        EXPECT_EQ(plug->ParameterAt(GainPlugin::kGain)->Value(), -2.25) << c.stored;  // not a whole-number parameter

        StateChunk bank;
        IPlugBase::WriteChunkHeader(&bank);
        for (int slot = 0; slot < GainPlugin::kNumPresets; ++slot) {
            bank.PutString("Slot");
            bank.PutUInt8(1);
            bank.PutDouble(-2.25);
            bank.PutDouble(c.stored);
        }
        ASSERT_TRUE(plug->SetBankChunk(bank)) << c.stored;
        double held = -1.0;
        plug->PresetAt(2)->state.GetDouble(&held, 8);
        EXPECT_EQ(held, c.held) << c.stored;
        EXPECT_EQ(plug->ParameterAt(GainPlugin::kInvert)->Value(), c.held) << c.stored;
    }
}

// The property the chunk fuzzer checks, on fixed inputs: refused chunks leave everything
// as it was, accepted ones restore what they hold.
TEST(PluginState, ChunksAreTakenWholeOrNotAtAll) {
    auto a = MakeGain();
    a->SelectPreset(1);
    a->ParameterAt(GainPlugin::kGain)->Set(-3.0);
    a->ModifyCurrentPreset("Renamed");
    StateChunk bank, program;
    a->GetBankChunk(&bank);
    a->GetProgramChunk(&program);

    StateChunk header;
    IPlugBase::WriteChunkHeader(&header);
    StateChunk unsaved = header;  // 21 bytes: a first slot named, then the end
    unsaved.PutString("Unsaved!");
    unsaved.PutUInt8(0);
    ASSERT_EQ(unsaved.Size(), 21);
    StateChunk nan = program;  // NaN keeps a value, in a program and in a bank
    for (int i = 0; i < 8; ++i) nan.Data()[8 + i] = 0xFF;
    StateChunk legacyBank;  // an old version: one program
    legacyBank.PutInt32(IPlugBase::kChunkMagic);
    legacyBank.PutInt32(0x0000FFFF);
    legacyBank.PutDouble(-9.0);
    legacyBank.PutDouble(1.0);

    struct Case {
        const char* name;
        StateChunk chunk;
        bool bank;
    };
    const Case cases[] = {
        {"header alone as a bank", header, true},
        {"one named slot as a bank", unsaved, true},
        {"program as a bank", program, true},
        {"bank cut in its second slot", StateChunk(bank.Data(), 30), true},
        {"bank cut by one byte", StateChunk(bank.Data(), bank.Size() - 1), true},
        {"bank as a program", bank, false},
        {"program cut by one byte", StateChunk(program.Data(), program.Size() - 1), false},
        {"empty program", StateChunk(), false},
        {"bank", bank, true},
        {"program", program, false},
        {"program with a NaN", nan, false},
        {"old bank", legacyBank, true},
    };
    for (const Case& c : cases) {
        auto b = MakeGain();
        b->SelectPreset(1);
        b->ParameterAt(GainPlugin::kGain)->Set(-31.0);
        EXPECT_EQ(CheckChunk(*b, c.chunk, c.bank), "") << c.name;
        b->SelectPreset(0);
        EXPECT_EQ(CheckChunk(*b, c.chunk, c.bank), "") << c.name << ", program 0 current";
    }
}

// Truncations at every length, random byte changes and random garbage: never a read past
// the end (the sanitizer build checks), never a value outside a parameter's range, and
// each chunk taken whole or not at all.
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
        ASSERT_EQ(CheckChunk(*b, chunk, true), "");
        ASSERT_EQ(CheckChunk(*b, chunk, false), "");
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
