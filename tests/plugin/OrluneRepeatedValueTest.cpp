// A value sent again changes nothing, as hosts send values all the time: every block along
// a flat automation line, on a project reload (the own state chunk), when an editor opens.
// Through the plug-in's entry as a host drives it, one factory room of each reverb mode,
// bit for bit against the same take without the call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "plugin/OrlunePresets.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr size_t kLead = kRate / 4;  // played before the first call: the tail is running
constexpr int kFirstRoom = 2;        // programs 2..10: one room of each mode 0..8

std::vector<uint8_t> ProgramChunk(OrluneTestHost& host) {
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 1, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

// Every parameter sent back as the host reads it.
void SendEveryParameterBack(OrluneTestHost& host) {
    vst2::AEffect* e = host.effect;
    for (int i = 0; i < kNumParams; ++i) e->setParameter(e, i, e->getParameter(e, i));
}

void SendOwnChunkBack(OrluneTestHost& host) {
    std::vector<uint8_t> chunk = ProgramChunk(host);
    ASSERT_EQ(host.Dispatch(vst2::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
}

// `frames` of noise into input 1 in blocks of kBlock, the program switched on at position
// 1000; `call` runs before the first block from kLead on, or with `everyBlock` before each
// block from there.
std::vector<Channel> Take(int program, size_t frames, const std::function<void(OrluneTestHost&)>& call = nullptr,
                          bool everyBlock = false) {
    OrluneTestHost host(kRate, kBlock);
    host.Dispatch(vst2::effSetProgram, 0, program);
    OrluneTestHost::samplePos = 1000;
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    static const Channel noise = Noise<Channel>(kLead + 2 * kRate, 7, 0.5);
    std::vector<Channel> out(2, Channel(frames));
    for (size_t at = 0; at < frames; at += kBlock) {
        if (call && at >= kLead && (everyBlock || at < kLead + kBlock)) call(host);
        const size_t n = std::min<size_t>(kBlock, frames - at);
        const auto from = noise.begin() + static_cast<long>(at);
        const auto part = host.Render({Channel(from, from + static_cast<long>(n))}, n, kBlock);
        for (size_t c = 0; c < 2; ++c) std::copy(part[c].begin(), part[c].end(), out[c].data() + at);
    }
    return out;
}

// The largest difference over the frames both takes have, and where it first appears.
struct Difference {
    double largest = 0.0;
    size_t first = SIZE_MAX;
};
Difference Compare(const std::vector<Channel>& a, const std::vector<Channel>& b) {
    Difference d;
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < std::min(a[c].size(), b[c].size()); ++k) {
            const double e = std::fabs(a[c][k] - b[c][k]);
            if (e > 0.0) d.first = std::min(d.first, k);
            d.largest = std::max(d.largest, e);
        }
    }
    return d;
}

}  // namespace

// What getParameter hands out, sent back, lands on the very value, for every parameter at
// its value in every factory program (the way back through a range in single precision
// would land a rounding step off); the next value up still moves it.
TEST(OrluneRepeatedValue, AParameterReadAndSentBackKeepsItsValue) {
    OrluneTestHost host;
    vst2::AEffect* e = host.effect;
    for (int program = 0; program < kNumPresets; ++program) {
        const StateChunk& state = host.plug->PresetAt(program)->state;
        for (int i = 0; i < kNumParams; ++i) {
            ParameterRecord* p = host.plug->ParameterAt(i);
            double v = 0.0;
            ASSERT_GE(state.GetDouble(&v, i * 8), 0);
            p->Set(v);
            const double before = p->Value();
            p->SetNormalizedFromHost(e->getParameter(e, i));
            ASSERT_EQ(p->Value(), before) << "program " << program << ", " << p->Name();
        }
    }
    host.Dispatch(vst2::effSetProgram, 0, kFirstRoom + 7);
    for (int i : {kReverbTime, kScaleZ, kGain}) {
        const double before = host.Get(i);
        e->setParameter(e, i, std::nextafter(e->getParameter(e, i), 2.0f));
        EXPECT_GT(host.Get(i), before) << host.plug->ParameterAt(i)->Name();
    }
}

// For each mode: every parameter sent back once, every parameter sent back before every
// block for 2 s, and the own program chunk handed back, each against the take without them.
TEST(OrluneRepeatedValue, AValueOrStateSentAgainChangesNothing) {
    const size_t once = kLead + kRate / 2;
    const size_t everyBlock = kLead + 2 * kRate;
    for (int mode = 0; mode < 9; ++mode) {
        const int program = kFirstRoom + mode;
        const std::vector<Channel> plain = Take(program, everyBlock);
        struct Case {
            const char* what;
            std::vector<Channel> take;
        };
        const Case cases[] = {
            {"every parameter once", Take(program, once, SendEveryParameterBack)},
            {"every parameter every block", Take(program, everyBlock, SendEveryParameterBack, true)},
            {"own chunk", Take(program, once, SendOwnChunkBack)},
        };
        for (const Case& c : cases) {
            const Difference d = Compare(c.take, plain);
            EXPECT_EQ(d.largest, 0.0) << "mode " << mode << ", " << c.what << ": from frame " << d.first;
        }
    }
}
