// Saved state handed back to the plug-in as hosts do: refused chunks change nothing,
// accepted ones restore what they hold, and whole-number parameters play what they show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ChunkProperty.h"
#include "plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

std::vector<uint8_t> GetChunk(OrluneTestHost& host, bool bank) {
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, bank ? 0 : 1, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

intptr_t SetChunk(OrluneTestHost& host, std::vector<uint8_t> chunk, bool bank) {
    return host.Dispatch(vst2::effSetChunk, bank ? 0 : 1, static_cast<intptr_t>(chunk.size()), chunk.data());
}

std::vector<std::string> ProgramNames(OrluneTestHost& host, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[vst2::kMaxProgNameLen] = {};
        host.Dispatch(vst2::effGetProgramNameIndexed, i, 0, name);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

// As a host sees it: program 7 with "Gain" moved and not stored, then bank chunks that are
// refused: the header alone, a program chunk, a bank cut after its first records. Each
// returns 0 and leaves the gain, the program and every name as they were.
TEST(OrluneState, ARefusedBankKeepsTheUnsavedEditAndTheNames) {
    OrluneTestHost source;
    source.Dispatch(vst2::effSetProgram, 0, 3);
    const std::vector<uint8_t> program = GetChunk(source, false), bank = GetChunk(source, true);
    ASSERT_EQ(program.size(), 8u + 8u * kNumParams);
    const std::vector<std::vector<uint8_t>> refused = {
        {0x74, 0x66, 0x66, 0x70, 0x00, 0x00, 0x01, 0x00},
        program,
        std::vector<uint8_t>(bank.begin(), bank.begin() + 3000),
    };
    for (const auto& chunk : refused) {
        OrluneTestHost host;
        host.Dispatch(vst2::effSetProgram, 0, 7);
        host.effect->setParameter(host.effect, kGain, 0.31f);
        const std::vector<std::string> names = ProgramNames(host, 12);
        EXPECT_EQ(SetChunk(host, chunk, true), 0) << chunk.size();
        EXPECT_EQ(host.effect->getParameter(host.effect, kGain), 0.31f) << chunk.size();
        EXPECT_EQ(host.Dispatch(vst2::effGetProgram), 7) << chunk.size();
        EXPECT_EQ(ProgramNames(host, 12), names) << chunk.size();
    }
}

// The property the chunk fuzzer checks, on the plug-in itself with fixed inputs.
TEST(OrluneState, ChunksAreTakenWholeOrNotAtAll) {
    OrluneTestHost source;
    source.Dispatch(vst2::effSetProgram, 0, 20);
    source.Set(kGain, -3.0);
    const std::vector<uint8_t> program = GetChunk(source, false), bank = GetChunk(source, true);
    std::vector<uint8_t> padded = bank, unsaved = {0x74, 0x66, 0x66, 0x70, 0x00, 0x00, 0x01, 0x00};
    padded.resize(bank.size() + 1000, 0x5A);
    const char name[] = "Unsaved!";  // a first slot named and not initialised, then the end: 21 bytes
    unsaved.insert(unsaved.end(), {8, 0, 0, 0});
    unsaved.insert(unsaved.end(), name, name + 8);
    unsaved.push_back(0);
    auto cut = [](const std::vector<uint8_t>& v, size_t n) { return std::vector<uint8_t>(v.begin(), v.begin() + n); };

    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        bool bank;
    };
    const Case cases[] = {
        {"header alone as a bank", cut(unsaved, 8), true},
        {"one named slot as a bank", unsaved, true},
        {"program as a bank", program, true},
        {"bank cut after 2000 bytes", cut(bank, 2000), true},
        {"bank cut by one byte", cut(bank, bank.size() - 1), true},
        {"bank as a program", bank, false},
        {"bank and 1000 bytes as a program", padded, false},
        {"bank cut after one program's size as a program", cut(bank, program.size()), false},
        {"program cut by one byte", cut(program, program.size() - 1), false},
        {"program without its header, cut", std::vector<uint8_t>(program.begin() + 8, program.end() - 8), false},
        {"bank", bank, true},
        {"program", program, false},
        {"program without its header", std::vector<uint8_t>(program.begin() + 8, program.end()), false},
    };
    for (const Case& c : cases) {
        OrluneTestHost host;
        host.Dispatch(vst2::effSetProgram, 0, 7);
        host.Set(kGain, 4.0);
        const StateChunk chunk(c.chunk.data(), static_cast<int>(c.chunk.size()));
        EXPECT_EQ(CheckChunk(*host.plug, chunk, c.bank), "") << c.name;
    }
}

// A program chunk holding whole-number parameters between two steps: the plug-in takes the
// nearest steps, shows them, plays exactly what a chunk holding those steps plays, and a
// host that restores the parameters one by one from their normalised values gets them too.
TEST(OrluneState, WholeNumberParametersFromAChunkPlayWhatTheyShow) {
    struct Case {
        int index;
        double stored, held;
    };
    const Case cases[] = {
        {kReverbMode, 4.5, 5}, {kQuality, 2.5, 3}, {kPitchSlide, -2.5, -2}, {kLatticePattern, 1.7, 2}};
    OrluneTestHost source;
    std::vector<uint8_t> between = GetChunk(source, false), steps = between;
    for (const Case& c : cases) {
        std::memcpy(between.data() + 8 + 8 * c.index, &c.stored, 8);
        std::memcpy(steps.data() + 8 + 8 * c.index, &c.held, 8);
    }

    OrluneTestHost chunked, stepped, oneByOne;
    ASSERT_EQ(SetChunk(chunked, between, false), 1);
    ASSERT_EQ(SetChunk(stepped, steps, false), 1);
    for (const Case& c : cases) {
        const ParameterRecord* p = chunked.plug->ParameterAt(c.index);
        EXPECT_EQ(p->Value(), c.held) << p->Name();
        EXPECT_EQ(p->DisplayText(), stepped.plug->ParameterAt(c.index)->DisplayText()) << p->Name();
    }
    EXPECT_EQ(chunked.plug->CurrentReverbMode(), 5);
    for (int i = 0; i < kNumParams; ++i)
        oneByOne.effect->setParameter(oneByOne.effect, i, chunked.effect->getParameter(chunked.effect, i));
    for (const Case& c : cases) EXPECT_EQ(oneByOne.Get(c.index), c.held) << oneByOne.plug->ParameterAt(c.index)->Name();

    const Channel click = Impulse<Channel>(24000, 100);
    const auto a = chunked.Render({click}, 24000, 512), b = stepped.Render({click}, 24000, 512);
    EXPECT_GT(Energy(a[0]), 0.0);
    EXPECT_TRUE(a == b) << "a chunk between the steps plays otherwise than one on them";
}

// With the mix lock on, a state too short to read changes nothing: "Mix" keeps its exact
// value (a value such as 3.3 does not survive the trip through a normalised knob) and the
// host hears of no change.
TEST(OrluneState, ARefusedStateLeavesMixUnderTheMixLock) {
    OrluneTestHost host;
    host.plug->mixLock = true;
    host.SetExact(kMix, 3.3);
    OrluneTestHost::automations = 0;
    const std::vector<uint8_t> shortLegacy(100, 0x3F);  // no header, fewer than 89 values
    EXPECT_EQ(SetChunk(host, shortLegacy, false), 0);
    EXPECT_EQ(host.Get(kMix), 3.3);
    EXPECT_EQ(OrluneTestHost::automations, 0);
}
