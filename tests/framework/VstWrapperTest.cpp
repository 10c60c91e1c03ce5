/*
 * Tests the built gain module from the outside, as a host would. The LoadedGain fixture loads the
 * shared library at ORLUNE_TEST_GAIN_PATH through HostedPlugin, and its tests drive it through the
 * effect record and the dispatcher. A few tests reach the GainPlugin behind an effect through
 * IPlugVST::FromEffect to read counters such as resets, starts and lastPosition. Other tests
 * create instances in-process with CreateVSTInstance and their own host callback. The VstEntry
 * tests inspect the library file itself, listing its exports with nm and opening it with dlopen.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <cstring>

#include "TestHost.h"
#include "framework/VSTEntry.h"
#include "gain/GainPlugin.h"
#include "tools/host/HostedPlugin.h"

using namespace orlune;
using namespace orlune::testing;
using orlune::host::HostedPlugin;

namespace {

// Each test gets a freshly loaded plug-in. A failed ASSERT in SetUp reports the loader's error
// text and stops the test body from running.
struct LoadedGain : ::testing::Test {
    HostedPlugin plugin;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plugin.Load(ORLUNE_TEST_GAIN_PATH, &error)) << error;
    }
};

// Collects everything the command writes to standard output, read by fgets in pieces of at most
// 255 characters. If popen fails the result is empty, which the symbol test then sees as no
// exported names.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace

// The vendor version 10203 is also expected as the effect's version, and the flags must be exactly
// these four: mono, both replacing forms and program chunks.
TEST_F(LoadedGain, EffectRecordReflectsTheConfiguration) {
    const vst2::AEffect* e = plugin.Effect();
    EXPECT_EQ(e->magic, vst2::kEffectMagic);
    EXPECT_EQ(e->uniqueID, vst2::FourCC('O', 't', 'G', 'n'));
    EXPECT_EQ(e->version, 10203);
    EXPECT_EQ(e->numParams, 2);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, vst2::kFlagsCanMono | vst2::kFlagsCanReplacing | vst2::kFlagsCanDoubleReplacing |
                            vst2::kFlagsProgramChunks);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(plugin.EffectName(), "Orlune Test Gain");
    EXPECT_EQ(plugin.VendorString(), "Orlune");
    EXPECT_EQ(plugin.ProductString(), "Test Gain");
    EXPECT_EQ(plugin.VendorVersion(), 10203);
    EXPECT_EQ(plugin.Dispatch(vst2::effGetVstVersion), 2400);
    EXPECT_EQ(plugin.Dispatch(vst2::effGetPlugCategory), vst2::kPlugCategEffect);
    // effCanDo answers 1 for a capability the plug-in has and -1 for one it refuses.
    EXPECT_EQ(plugin.Dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo")), 1);
    EXPECT_EQ(plugin.Dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
    int w = 0, h = 0;
    // With no editor the rectangle query fails and opening the editor returns 0.
    EXPECT_FALSE(plugin.EditorRect(&w, &h));  // no editor attached
    EXPECT_EQ(plugin.Dispatch(vst2::effEditOpen), 0);
}

TEST_F(LoadedGain, ParametersAndProgramsAsTheHostSeesThem) {
    plugin.Start(48000, 256);
    EXPECT_EQ(plugin.ParamName(0), "Gain");
    EXPECT_EQ(plugin.ParamLabel(0), "dB");
    EXPECT_EQ(plugin.ParamDisplay(0), "0.0");
    EXPECT_EQ(plugin.ParamDisplay(1), "off");
    EXPECT_EQ(plugin.Dispatch(vst2::effCanBeAutomated, 1), 1);
    // Index 2 is one past the two parameters, so the query answers 0.
    EXPECT_EQ(plugin.Dispatch(vst2::effCanBeAutomated, 2), 0);
    // Out-of-range indices give empty texts and change nothing.
    EXPECT_EQ(plugin.ParamName(2), "");
    EXPECT_EQ(plugin.ParamName(-5), "");
    // Writes to indices 7 and -1 must be ignored, and reading index 7 gives 0.
    plugin.SetParameter(7, 0.5f);
    plugin.SetParameter(-1, 0.5f);
    EXPECT_EQ(plugin.GetParameter(7), 0.0f);

    // 0.5 lands halfway along the gain's range, which the display shows as -24.0.
    plugin.SetParameter(0, 0.5f);
    EXPECT_EQ(plugin.ParamDisplay(0), "-24.0");
    plugin.SetParameter(0, 2.0f);  // above 1: clamped
    EXPECT_EQ(plugin.GetParameter(0), 1.0f);
    // A NaN from the host leaves the value as it was, so the clamped 1.0 from the line above still
    // reads back.
    plugin.SetParameter(0, std::nanf(""));
    EXPECT_EQ(plugin.GetParameter(0), 1.0f);

    EXPECT_EQ(plugin.ProgramName(0), "Unity");
    EXPECT_EQ(plugin.ProgramName(2), "Empty");
    // Index 3 is one past the three programs, so no name is returned.
    EXPECT_EQ(plugin.Dispatch(vst2::effGetProgramNameIndexed, 3), 0);
    plugin.SetProgram(1);
    EXPECT_EQ(plugin.CurrentProgram(), 1);
    EXPECT_EQ(plugin.ParamDisplay(0), "-6.0");
    plugin.SetProgram(99);
    EXPECT_EQ(plugin.CurrentProgram(), 1);
    // Renaming is bounded to the host's program-name size.
    char longName[100];
    // effSetProgramName renames the current program, which is 1 here. The 99 x's are cut to
    // kMaxProgNameLen - 1, leaving room for the terminating zero.
    std::memset(longName, 'x', sizeof longName - 1);
    longName[99] = '\0';
    plugin.Dispatch(vst2::effSetProgramName, 0, 0, longName);
    EXPECT_EQ(plugin.ProgramName(1), std::string(vst2::kMaxProgNameLen - 1, 'x'));
}

TEST_F(LoadedGain, ProcessesInAllThreeFormsAndSplitsLongCalls) {
    plugin.Start(48000, 64);
    // With a block size of 64, the 200 frames go to the plug-in as 64 + 64 + 64 + 8, so frame 199
    // lies in the short last piece. Input 1.0 at a factor of 0.5 gives 0.5. Accumulating adds that
    // 0.5 onto the 0.5 already in outF, giving 1.0. The double path halves 2.0 to 1.0.
    plugin.SetProgram(1);  // -6.02 dB: gain 0.5
    const int frames = 200;  // more than the block size of 64
    Buffers<float> inF(2, frames, 1.0f), outF(2, frames, 0.25f);
    plugin.ProcessFloat(inF.get(), outF.get(), frames, false);
    for (int k = 0; k < frames; ++k) ASSERT_NEAR(outF.data[1][static_cast<size_t>(k)], 0.5f, 1e-6f) << k;
    plugin.ProcessFloat(inF.get(), outF.get(), frames, true);  // accumulating adds
    EXPECT_NEAR(outF.data[0][199], 1.0f, 1e-6f);
    Buffers<double> inD(2, frames, 2.0), outD(2, frames);
    plugin.ProcessDouble(inD.get(), outD.get(), frames);
    for (int k = 0; k < frames; ++k) ASSERT_NEAR(outD.data[0][static_cast<size_t>(k)], 1.0, 1e-6) << k;
    // Zero and negative frame counts do nothing.
    Buffers<float> untouched(2, 4, 9.0f);
    // Only the first sample is checked: a count of 0 or -5 must leave the 9.0 fill in place.
    plugin.ProcessFloat(inF.get(), untouched.get(), 0, false);
    plugin.ProcessFloat(inF.get(), untouched.get(), -5, false);
    EXPECT_EQ(untouched.data[0][0], 9.0f);
}

// A faulty plug-in before ours can send NaN or infinity. Every entry hands the plug-in 0
// in its place and every finite sample exactly as it came (signed zero and denormals
// included), in every piece of a long call, and leaves the host's input as it was.
TEST_F(LoadedGain, NonFiniteInputReachesThePluginAsZeroThroughEveryEntry) {
    plugin.Start(48000, 64);  // a call of 200 frames comes in pieces of 64
    constexpr int frames = 200;
    // One lambda serves float and double, taking T from the type of its zero argument. It builds
    // the expected output itself by putting 0 in place of each non-finite input. When the entry
    // accumulates, it adds that value to the prior output of 1. The default program is at 0 dB, so
    // finite samples are expected unchanged.
    auto check = [&](auto zero, const char* entry) {
        using T = decltype(zero);
        using Limits = std::numeric_limits<T>;
        const T special[] = {T(0.1), Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(),
                             Limits::denorm_min(), T(-0.0), Limits::max(), T(-0.25)};
        Buffers<T> in(2, frames, T(0.5)), out(2, frames, T(1));
        for (size_t k = 0; k < std::size(special); ++k) {
            // Channel 0 gets the specials at frames 0 to 7, in the first piece. Channel 1 gets
            // them at frames 150 to 157, which lie in the third piece (frames 128 to 191).
            in.data[0][k] = special[k];
            in.data[1][150 + k] = special[k];  // the third piece
        }
        // Copies the input before processing so the check below can prove the host's buffers were
        // not written. Only given.data is read, since the copy's pointers still address in's
        // vectors.
        const Buffers<T> given = in;
        std::vector<std::vector<T>> expected = out.data;
        const bool accumulate = std::string(entry) == "accumulating";
        for (size_t c = 0; c < 2; ++c) {
            for (int k = 0; k < frames; ++k) {
                const T x = in.data[c][static_cast<size_t>(k)];
                const T finite = std::isfinite(x) ? x : T(0);
                expected[c][static_cast<size_t>(k)] = accumulate ? T(1) + finite : finite;
            }
        }
        // The double entry has no accumulating form, so only the float call passes the accumulate
        // flag.
        if constexpr (std::is_same_v<T, double>) {
            plugin.ProcessDouble(in.get(), out.get(), frames);
        } else {
            plugin.ProcessFloat(in.get(), out.get(), frames, accumulate);
        }
        for (size_t c = 0; c < 2; ++c) {
            // memcmp compares bytes, so -0.0 and denormals must match bit for bit. A value
            // comparison would let -0.0 pass as 0.0.
            const size_t bytes = sizeof(T) * frames;
            EXPECT_EQ(std::memcmp(out.data[c].data(), expected[c].data(), bytes), 0) << entry << " channel " << c;
            EXPECT_EQ(std::memcmp(in.data[c].data(), given.data[c].data(), bytes), 0) << entry << " channel " << c;
        }
    };
    check(0.0, "double");
    check(0.0f, "replacing");
    check(0.0f, "accumulating");
}

TEST_F(LoadedGain, UnconnectedInputsAreSilent) {
    plugin.Start(44100, 32);
    // Mono in, stereo out is not a configuration; mono in, mono out is.
    struct Arrangement {
        vst2::VstSpeakerArrangementHeader header;
        char speakers[8 * 112];
    } in{}, out{};
    in.header.numChannels = 1;
    out.header.numChannels = 2;
    // The dispatcher returns 0 to refuse one in, two out, and 1 to accept one in, one out.
    EXPECT_EQ(plugin.Dispatch(vst2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 0);
    out.header.numChannels = 1;
    EXPECT_EQ(plugin.Dispatch(vst2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    // Only one input pointer given: the second channel must never be read.
    std::vector<float> left(16, 1.0f);
    float* inputs[1] = {left.data()};
    Buffers<float> outF(2, 16, 5.0f);
    // Channel 0 passes the 1.0 through at unity gain. Channel 1 is written with 0.0 over the 5.0
    // fill, even though no second input pointer exists.
    plugin.ProcessFloat(inputs, outF.get(), 16, false);
    EXPECT_EQ(outF.data[0][3], 1.0f);
    EXPECT_EQ(outF.data[1][3], 0.0f);

    // Marks input 0 as unconnected, so the one pointer given is no longer read and channel 0 goes
    // silent too.
    plugin.Dispatch(vst2::effConnectInput, 0, 0);  // the host disconnects input 1 too
    plugin.ProcessFloat(inputs, outF.get(), 16, false);
    EXPECT_EQ(outF.data[0][3], 0.0f);
}

TEST_F(LoadedGain, ChunksThroughTheDispatcher) {
    plugin.Start(44100, 64);
    plugin.SetParameter(0, 0.25f);
    // The program chunk is 24 bytes: the 8-byte header and one double for each of the two
    // parameters. The bank chunk adds names and every program, so it is larger.
    std::vector<uint8_t> program = plugin.GetChunk(true);
    std::vector<uint8_t> bank = plugin.GetChunk(false);
    ASSERT_EQ(program.size(), 24u);
    ASSERT_GT(bank.size(), program.size());
    plugin.SetParameter(0, 1.0f);
    EXPECT_TRUE(plugin.SetChunk(program, true));
    EXPECT_FLOAT_EQ(plugin.GetParameter(0), 0.25f);
    // Setting a chunk with a size of 0 or below, or with a null data pointer, is refused with 0.
    // Getting a chunk with no place to write its address also returns 0.
    EXPECT_EQ(plugin.Dispatch(vst2::effSetChunk, 0, 0, program.data()), 0);   // size 0
    EXPECT_EQ(plugin.Dispatch(vst2::effSetChunk, 0, -8, program.data()), 0);  // negative size
    EXPECT_EQ(plugin.Dispatch(vst2::effSetChunk, 0, 24, nullptr), 0);
    EXPECT_EQ(plugin.Dispatch(vst2::effGetChunk, 0, 0, nullptr), 0);
}

TEST_F(LoadedGain, SampleRateBlockSizeAndMainsOffResetTheStream) {
    auto* gain = static_cast<GainPlugin*>(IPlugVST::FromEffect(plugin.Effect()));
    // The sample-rate change, the block-size change and mains off each count as one reset; mains
    // on does not. So these four calls add three resets.
    int resets = gain->resets;
    plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    plugin.Dispatch(vst2::effSetBlockSize, 0, 128);
    plugin.Dispatch(vst2::effMainsChanged, 0, 1);
    plugin.Dispatch(vst2::effMainsChanged, 0, 0);
    EXPECT_EQ(gain->resets, resets + 3);
    EXPECT_EQ(gain->GetSampleRate(), 96000.0);
    EXPECT_EQ(gain->GetBlockSize(), 128);
    // Host garbage is sanitised: not-a-number or non-positive rates read as 0 ("not set").
    plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, std::nanf(""));
    EXPECT_EQ(gain->GetSampleRate(), 0.0);
    plugin.Dispatch(vst2::effSetBlockSize, 0, -4);
    EXPECT_EQ(gain->GetBlockSize(), 0);
    // A block size of 0 still leaves ProcessingBlockLimit at 512.
    EXPECT_EQ(gain->ProcessingBlockLimit(), 512);
    // 2^40 does not fit in an int, and the stored block size is held at kMaxBlockSize.
    plugin.Dispatch(vst2::effSetBlockSize, 0, intptr_t(1) << 40);
    EXPECT_EQ(gain->GetBlockSize(), IPlugBase::kMaxBlockSize);
}

namespace {

// Reports a sample position and notes whether another thread could take the plug-in's lock
// while the host was asked for it (a host that answers on one thread while its audio thread
// waits for that lock must not find it held).
struct TransportHost {
    // The test sets position before each call. asked counts time queries, and askedUnderLock
    // counts those made while another thread held the plug-in's lock. info is static, so the
    // pointer handed back outlives the callback.
    static inline double position = 0.0;
    static inline int asked = 0;
    static inline int askedUnderLock = 0;
    static inline vst2::VstTimeInfo info{};

    static intptr_t Callback(vst2::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode != vst2::audioMasterGetTime) return 0;
        ++asked;
        PluginMutex& lock = IPlugVST::FromEffect(effect)->Mutex();
        bool free = false;
        // The try is made on a separate thread and joined at once. A try_lock on the thread that
        // may own the mutex would not show whether another thread could take it.
        std::thread([&] {
            free = lock.try_lock();
            if (free) lock.unlock();
        }).join();
        if (!free) ++askedUnderLock;
        // info is cleared on each call, so only samplePos carries a value, and its address is the
        // answer to audioMasterGetTime.
        info = {};
        info.samplePos = position;
        return reinterpret_cast<intptr_t>(&info);
    }
};

}  // namespace

// Each stream call in the table must cause exactly one of three outcomes: a reset, a start or
// nothing. Position rises by 1000 before every call. After a reset or start, lastPosition must
// equal that call's position; after nothing it must stay where it was. Every call, including those
// with no effect, asks the host for the time exactly once, nine times in all, and never while the
// lock is held.
TEST(VstWrapper, StreamCallsHandThePluginTheHostPositionAskedOutsideTheLock) {
    vst2::AEffect* effect = CreateVSTInstance<GainPlugin>(&TransportHost::Callback);
    auto* gain = static_cast<GainPlugin*>(IPlugVST::FromEffect(effect));
    const auto dispatch = [&](int32_t opcode, intptr_t value, float opt = 0.0f) {
        effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    };
    enum class Heard { kReset, kStart, kNothing };
    struct Call {
        int32_t opcode;
        intptr_t value;
        float opt;
        Heard heard;
    };
    // Processing switched on again while on (some hosts do, mid-song) is no new stream.
    const Call calls[] = {
        {vst2::effSetSampleRate, 0, 48000.0f, Heard::kReset},
        {vst2::effSetBlockSize, 256, 0.0f, Heard::kReset},
        {vst2::effSetBlockSizeAndSampleRate, 128, 96000.0f, Heard::kReset},
        {vst2::effMainsChanged, 1, 0.0f, Heard::kStart},
        {vst2::effMainsChanged, 1, 0.0f, Heard::kNothing},
        {vst2::effSetSampleRate, 0, 44100.0f, Heard::kReset},  // on, and stays on
        {vst2::effMainsChanged, 1, 0.0f, Heard::kNothing},
        {vst2::effMainsChanged, 0, 0.0f, Heard::kReset},
        {vst2::effMainsChanged, 1, 0.0f, Heard::kStart},
    };
    // These counters are static and are zeroed before counting. position is not reset, because
    // each check compares against the value it was just raised to.
    TransportHost::asked = TransportHost::askedUnderLock = 0;
    for (size_t i = 0; i < std::size(calls); ++i) {
        const Call& c = calls[i];
        TransportHost::position += 1000.0;
        const int resets = gain->resets, starts = gain->starts;
        const double heardAt = gain->lastPosition;
        dispatch(c.opcode, c.value, c.opt);
        EXPECT_EQ(gain->starts - starts, c.heard == Heard::kStart ? 1 : 0) << i;
        EXPECT_EQ(gain->resets - resets, c.heard == Heard::kReset ? 1 : 0) << i;
        EXPECT_EQ(gain->lastPosition, c.heard == Heard::kNothing ? heardAt : TransportHost::position) << i;
    }
    EXPECT_EQ(TransportHost::asked, static_cast<int>(std::size(calls)));
    EXPECT_EQ(TransportHost::askedUnderLock, 0);
    dispatch(vst2::effClose, 0);
}

TEST(VstEntry, ModuleExportsOnlyTheTwoEntryPoints) {
    // Lists the module's defined dynamic symbols. Each line is parsed as address, type letter and
    // name.
    std::string symbols = RunCommand(std::string("nm -D --defined-only ") + ORLUNE_TEST_GAIN_PATH);
    std::set<std::string> names;
    char type = 0;
    char name[512];
    for (const char* line = symbols.c_str(); *line;) {
        unsigned long long address = 0;
        // sscanf yields 3 only when all three fields parse. Text (T), weak (W), data (D) and BSS
        // (B) symbols are kept, and the set must hold exactly the two entry names.
        if (std::sscanf(line, "%llx %c %511s", &address, &type, name) == 3 && (type == 'T' || type == 'W' ||
                                                                              type == 'D' || type == 'B')) {
            names.insert(name);
        }
        // Steps to the next line. A last line without a newline ends the loop.
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"})) << symbols;
}

TEST(VstEntry, MainIsTheSameEntryAsVSTPluginMain) {
    HostedPlugin viaMain;
    void* library = dlopen(ORLUNE_TEST_GAIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    // dlsym giving one address for both names shows that main and VSTPluginMain are the same
    // function.
    EXPECT_EQ(dlsym(library, "main"), dlsym(library, "VSTPluginMain"));
    auto entry = reinterpret_cast<vst2::PluginEntryProc>(dlsym(library, "main"));
    vst2::AEffect* effect = entry(nullptr);  // a null host callback is tolerated
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 2);
    // The instance made through main is opened, sent one parameter change and closed before the
    // library is unloaded.
    effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0.0f);
    effect->setParameter(effect, 0, 0.5f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
}

TEST(VstEntry, TwoThreadsCreatingInstancesBothGetWorkingOnes) {
    // Ten rounds of two threads creating instances at once. Each instance must be distinct, report
    // three programs and pass 1.0 through processReplacing at unity gain.
    for (int round = 0; round < 10; ++round) {
        vst2::AEffect* effects[2] = {};
        std::thread a([&] { effects[0] = CreateVSTInstance<GainPlugin>(nullptr); });
        std::thread b([&] { effects[1] = CreateVSTInstance<GainPlugin>(nullptr); });
        a.join();
        b.join();
        ASSERT_NE(effects[0], nullptr);
        ASSERT_NE(effects[1], nullptr);
        ASSERT_NE(effects[0], effects[1]);
        for (vst2::AEffect* e : effects) {
            EXPECT_EQ(e->numPrograms, 3);
            float in[4] = {1, 1, 1, 1}, out[4] = {};
            // Both channels share the same in and out arrays, so out[3] holds whichever channel
            // was written last. At unity gain both give 1.0.
            float* ins[2] = {in, in};
            float* outs[2] = {out, out};
            e->processReplacing(e, ins, outs, 4);
            EXPECT_EQ(out[3], 1.0f);
            e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
        }
    }
}
