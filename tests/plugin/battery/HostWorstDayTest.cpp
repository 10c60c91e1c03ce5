// Every reverb mode under a host's worst day: every factory preset at every sample rate and
// announced block size, host calls of random and of too many frames through all three
// processing entries, parameters automated from two other threads with any value a host
// can send, programs, modes, quality and seed switched now and then, state saved and
// restored mid-run. Checked: finite and bounded output, no allocation inside a processing
// call, no subnormal arithmetic in a decayed tail, no tail that grows.
//
// The fast form runs in `make test` (a few seconds per mode); ORLUNE_SOAK=1 (`make soak`)
// runs the long form: every preset at every rate and block size, longer renders.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BatteryHost.h"
#include "dsp/RandomGenerator.h"
#include "plugin/OrluneParameters.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

bool Soak() {
    const char* s = std::getenv("ORLUNE_SOAK");
    return s && *s && *s != '0';
}

constexpr int kRates[6] = {8000, 22050, 44100, 48000, 96000, 192000};
constexpr int kBlocks[6] = {1, 3, 64, 512, 4096, 8192};
constexpr int kModes = 9;

// +24 dBFS: what a full-scale input may give at the most with the presets' own gains.
constexpr float kPresetBound = 15.8489319f;
// Under automation: "Gain" up to +20 dB is 26 dB above its default, and random values meet
// what no preset combines (all sources close, the longest decay without damping, full
// sends) while full-scale bursts keep coming, which builds up; +52 dBFS has been seen.
// +60 dBFS still stops a runaway, which grows past any bound within the stream.
constexpr float kAutomatedBound = 1000.0f;

// Parameters whose change redesigns a reverb's room or rebuilds it: they may allocate when
// set, so the audio thread never sets them itself while allocations are counted.
bool Rebuilds(int index) {
    switch (index) {
        case kReverbMode:
        case kQuality:
        case kRandomSeed:
        case kScaleX:
        case kScaleY:
        case kScaleZ:
        case kScaleInterauralDelay:
        case kLatticePattern:
        case kDiscreteAmount:
        case kBlendRate:
        case kSpread:
            return true;
        default:
            return false;
    }
}

// The (rate, block) pairs a mode runs at: in the fast form every rate once and every block
// once, paired differently for each mode; in the long form all 36.
std::vector<std::pair<int, int>> Combinations(int mode) {
    std::vector<std::pair<int, int>> c;
    for (int r = 0; r < 6; ++r) {
        if (Soak()) {
            for (int b = 0; b < 6; ++b) c.push_back({kRates[r], kBlocks[b]});
        } else {
            c.push_back({kRates[r], kBlocks[(r + mode) % 6]});
        }
    }
    return c;
}

// What a stream of host calls did.
struct StreamResult {
    float peak = 0.0f;
    bool finite = true;
    int64_t allocations = 0;
    std::vector<float> left, right;  // kept only when asked
};

// Runs `frames` frames through the host in calls of random size up to the announced block
// (now and then more than announced), through a random entry each time. signal(c, k) is
// input channel c at stream frame k. `between` runs before every call (on this thread).
template <class Signal, class Between>
StreamResult Stream(BatteryHost& host, RandomGenerator& rng, size_t frames, Signal signal, Between between,
                    bool keep = false) {
    StreamResult r;
    std::vector<float> out[2];
    AllocationCounter::Take();
    for (size_t pos = 0; pos < frames;) {
        int n = 1 + static_cast<int>(rng.Next() % static_cast<uint32_t>(host.Block()));
        if (rng.Next() % 16 == 0) n = std::min(host.Block() * 2 + 5, host.LargestCall());  // more than announced
        n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), frames - pos));
        const Entry entry = static_cast<Entry>(rng.Next() % 3);
        between();
        host.Call(entry, n, [&](size_t c, size_t k) { return signal(c, pos + k); }, out);
        for (int c = 0; c < 2; ++c) {
            for (float v : out[c]) {
                if (!std::isfinite(v)) r.finite = false;
                r.peak = std::max(r.peak, std::fabs(v));
            }
        }
        if (keep) {
            r.left.insert(r.left.end(), out[0].begin(), out[0].end());
            r.right.insert(r.right.end(), out[1].begin(), out[1].end());
        }
        pos += static_cast<size_t>(n);
    }
    r.allocations = AllocationCounter::Take();
    return r;
}

// Full-scale noise on input 1, the other inputs silent.
struct FullScaleNoise {
    uint32_t seed;
    double operator()(size_t c, size_t k) const {
        if (c != 0) return 0.0;
        uint32_t x = static_cast<uint32_t>(k) * 2654435761u + seed;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return static_cast<double>(x) / 2147483648.0 - 1.0;
    }
};

// Full-scale noise bursts on input 1: 20 ms in every 250 ms.
struct FullScaleBursts {
    uint32_t seed;
    int rate;
    double operator()(size_t c, size_t k) const {
        const size_t period = static_cast<size_t>(rate) / 4, on = static_cast<size_t>(rate) / 50;
        return k % period < on ? FullScaleNoise{seed}(c, k) : 0.0;
    }
};

// Any value a host may send: uniform, the ends, beyond them, and non-finite ones.
float HostValue(RandomGenerator& rng) {
    switch (rng.Next() % 10) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return std::numeric_limits<float>::quiet_NaN();
        case 3: return rng.Next() % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        case 4: return rng.Next() % 2 ? -0.5f : 1.5f;
        default: return static_cast<float>(rng.Next()) / 32767.0f;
    }
}

// Two threads that automate any parameter with any value, and now and then switch program,
// mode, quality and seed, until stopped. They pause on request so the main thread can
// save and restore state in a quiet moment.
class Automation {
public:
    explicit Automation(BatteryHost& host) : host_(host) {
        for (uint32_t t = 0; t < 2; ++t) threads_.emplace_back([this, t] { Run(t); });
    }
    ~Automation() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    // Returns once both threads wait.
    void Pause() {
        pause_ = true;
        while (!parked_[0] || !parked_[1]) std::this_thread::yield();
    }
    void Resume() { pause_ = false; }
    int64_t Changes() const { return changes_.load(); }
    // Returns once the threads made `count` more changes (a short stream could end first).
    void WaitFor(int64_t count) {
        const int64_t target = changes_.load() + count;
        while (changes_.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    void Run(uint32_t id) {
        RandomGenerator rng(1234u + id * 77u);
        while (!stop_) {
            if (pause_) {
                parked_[id] = true;
                while (pause_ && !stop_) std::this_thread::sleep_for(std::chrono::microseconds(200));
                parked_[id] = false;
                continue;
            }
            const uint32_t what = rng.Next() % 200;
            if (what == 0) {
                host_.Dispatch(vst2::effSetProgram, 0, static_cast<intptr_t>(rng.Next() % kNumPresetsToTry));
            } else if (what == 1) {
                host_.Set(kReverbMode, rng.Next() % kModes);
            } else if (what == 2) {
                host_.Set(kQuality, rng.Next() % 6);
            } else if (what == 3) {
                host_.Set(kRandomSeed, rng.Next() % 1000);
            } else {
                host_.SetNormalized(static_cast<int>(rng.Next() % kNumParams), HostValue(rng));
            }
            changes_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100 + rng.Next() % 900));
        }
    }

    static constexpr uint32_t kNumPresetsToTry = 175;
    BatteryHost& host_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false}, pause_{false};
    std::atomic<bool> parked_[2] = {false, false};
    std::atomic<int64_t> changes_{0};
};

// A copy of the plug-in's program (bank = false) or bank chunk.
std::vector<char> Chunk(BatteryHost& host, bool bank) {
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, bank ? 0 : 1, 0, &data);
    if (size <= 0 || !data) return {};
    const char* p = static_cast<const char*>(data);
    return std::vector<char>(p, p + size);
}

bool Restore(BatteryHost& host, std::vector<char>& chunk, bool bank) {
    return host.Dispatch(vst2::effSetChunk, bank ? 0 : 1, static_cast<intptr_t>(chunk.size()), chunk.data()) == 1;
}

// The values as "index=value" pairs, for a failure message that can be replayed.
std::string Describe(const std::vector<double>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += std::to_string(i) + "=" + std::to_string(values[i]) + " ";
    return text;
}

std::vector<double> Values(BatteryHost& host) {
    std::vector<double> v;
    for (int i = 0; i < kNumParams; ++i) v.push_back(host.Get(i));
    return v;
}

// Two instances with the same state must agree to this fraction of their peak.
constexpr float kSameOutput = 1e-5f;

// The plug-in with a probe inside the host's call, around its own processing: the control
// word in force there and the flags its arithmetic raised. The flags stay raised on the way
// out, as they would without the probe.
class ProbedOrlune : public Orlune {
public:
    using Orlune::Orlune;
    void ProcessAudio(double** inputs, double** outputs, int nFrames) override {
        const unsigned outside = _mm_getcsr();
        _mm_setcsr(outside & ~kFlags);
        Orlune::ProcessAudio(inputs, outputs, nFrames);
        const unsigned inside = _mm_getcsr();
        control = inside & ~kFlags;
        flags |= inside & kFlags;
        _mm_setcsr(outside | (inside & kFlags));
    }
    // Whether the arithmetic since the last call met subnormal numbers in a way that costs
    // a microcode assist: a subnormal operand read as such, or a subnormal result kept.
    bool Stalled() const {
        return (flags & _MM_EXCEPT_DENORM) || ((flags & _MM_EXCEPT_UNDERFLOW) && !(control & _MM_FLUSH_ZERO_ON));
    }
    static constexpr unsigned kFlags = 0x3Fu;
    unsigned control = 0, flags = 0;
};

bool Subnormal(float v) { return std::fpclassify(v) == FP_SUBNORMAL; }

class HostWorstDay : public ::testing::TestWithParam<int> {};

}  // namespace


TEST_P(HostWorstDay, EveryPresetOfTheModeRendersFiniteAndBoundedAtEveryRateAndBlock) {
    const int mode = GetParam();
    const auto combos = Combinations(mode);
    std::vector<int> presets;
    {
        BatteryHost probe(44100, 512);
        for (int p = 0; p < static_cast<int>(probe.plug->PresetModes().size()); ++p)
            if (probe.plug->PresetModes()[static_cast<size_t>(p)] == mode) presets.push_back(p);
    }
    ASSERT_FALSE(presets.empty());
    RandomGenerator rng(static_cast<uint32_t>(mode) + 1u);
    for (size_t c = 0; c < combos.size(); ++c) {
        const auto [rate, block] = combos[c];
        BatteryHost host(rate, block);
        for (size_t j = 0; j < presets.size(); ++j) {
            // Fast form: each preset at one of the pairs; long form: every preset at every pair.
            if (!Soak() && j % combos.size() != c) continue;
            host.Dispatch(vst2::effSetProgram, 0, presets[j]);
            // At most about 10 000 host calls a preset: with blocks of one or three frames the
            // calls, not the seconds, cost the time.
            const double seconds = Soak() ? 1.0 : 0.1;
            const size_t frames = std::max<size_t>(std::min(static_cast<size_t>(seconds * rate), 5000u * static_cast<size_t>(block)),
                                                   4u * static_cast<size_t>(block));
            const StreamResult r = Stream(host, rng, frames, FullScaleNoise{static_cast<uint32_t>(j)}, [] {});
            EXPECT_TRUE(r.finite) << "preset " << presets[j] << " at " << rate << " Hz, block " << block;
            EXPECT_LE(r.peak, kPresetBound) << "preset " << presets[j] << " at " << rate << " Hz, block " << block;
            EXPECT_EQ(r.allocations, 0) << "preset " << presets[j] << " at " << rate << " Hz, block " << block;
        }
    }
}

TEST_P(HostWorstDay, AutomationFromTwoThreadsAndStateRestoredMidRun) {
    const int mode = GetParam();
    const std::vector<std::pair<int, int>> combos =
        Soak() ? Combinations(mode) : std::vector<std::pair<int, int>>{{48000, 512}, {kRates[mode % 6], kBlocks[(mode + 2) % 6]}};
    RandomGenerator rng(100u + static_cast<uint32_t>(mode));
    for (const auto& [rate, block] : combos) {
        BatteryHost host(rate, block);
        host.Set(kReverbMode, mode);
        // At most about 60 000 host calls (300 000 in the long form): with blocks of one or
        // three frames at high rates the calls, not the seconds, cost the time.
        const double seconds = Soak() ? 20.0 : 0.6;
        const size_t calls = Soak() ? 300000u : 60000u;
        const size_t frames = std::min(static_cast<size_t>(seconds * rate), calls * static_cast<size_t>(block) / 2);
        StreamResult first, second;
        {
            Automation automation(host);
            // The audio thread itself also automates what does not redesign the room, between
            // its calls and with allocations counted, as a host that automates on its audio
            // thread does.
            auto audioThreadAutomation = [&] {
                if (rng.Next() % 4) return;
                const int index = static_cast<int>(rng.Next() % kNumParams);
                if (Rebuilds(index)) return;
                CountAllocations counting;
                host.SetNormalized(index, HostValue(rng));
            };
            first = Stream(host, rng, frames / 2, FullScaleBursts{7, rate}, audioThreadAutomation);
            automation.WaitFor(20);

            // A quiet moment: save program and bank, restore them into a new instance.
            automation.Pause();
            std::vector<char> program = Chunk(host, false), bank = Chunk(host, true);
            ASSERT_FALSE(program.empty());
            ASSERT_FALSE(bank.empty());
            const std::vector<double> saved = Values(host);
            BatteryHost copy(rate, block);
            ASSERT_TRUE(Restore(copy, bank, true));
            ASSERT_TRUE(Restore(copy, program, false));
            EXPECT_EQ(Values(copy), saved) << rate << " Hz, block " << block;
            // The same state gives the same sound. A running instance glides to a new
            // modulation depth or rate over seconds, while a new one starts where the glide
            // ends, so the first lets its glides finish in silence; then both are switched off
            // and on and, after a moment of silence, the same input gives the same output. (In
            // the fast form at the first pair only: the settling costs seconds of audio.)
            if (Soak() || (rate == combos[0].first && block == combos[0].second)) {
                RandomGenerator quiet(3);
                Stream(host, quiet, static_cast<size_t>(8.0 * rate), [](size_t, size_t) { return 0.0; }, [] {});
                host.Restart();
                copy.Restart();
                const size_t settle = static_cast<size_t>(0.05 * rate) + static_cast<size_t>(2 * block);
                const size_t listen = static_cast<size_t>(0.1 * rate);
                auto burst = [&](size_t c, size_t k) { return k < settle ? 0.0 : FullScaleNoise{3}(c, k); };
                RandomGenerator same1(9), same2(9);
                const StreamResult a = Stream(host, same1, settle + listen, burst, [] {}, true);
                const StreamResult b = Stream(copy, same2, settle + listen, burst, [] {}, true);
                float diff = 0.0f;
                for (size_t k = 0; k < a.left.size(); ++k)
                    diff = std::max({diff, std::fabs(a.left[k] - b.left[k]), std::fabs(a.right[k] - b.right[k])});
                EXPECT_LE(diff, kSameOutput * std::max(a.peak, 1e-3f))
                    << rate << " Hz, block " << block << ", mode " << saved[kReverbMode] << ", state: " << Describe(saved);
            }
            automation.Resume();

            second = Stream(host, rng, frames / 2, FullScaleBursts{8, rate}, audioThreadAutomation);
            automation.WaitFor(20);

            // Back into the same instance: the saved values return.
            automation.Pause();
            ASSERT_TRUE(Restore(host, program, false));
            EXPECT_EQ(Values(host), saved);
            automation.Resume();
            EXPECT_GT(automation.Changes(), 0);
        }
        // Undamped high frequencies pile up what the bursts bring, the level growing as the
        // square root of the time, as a lossless loop's does: the bound grows alike beyond the
        // fast form's 0.3 s streams (+15 dB for the long form's 10 s).
        const double streamSeconds = static_cast<double>(frames / 2) / rate;
        const float bound = kAutomatedBound * static_cast<float>(std::sqrt(std::max(1.0, streamSeconds / 0.3)));
        for (const StreamResult* r : {&first, &second}) {
            EXPECT_TRUE(r->finite) << rate << " Hz, block " << block;
            EXPECT_LE(r->peak, bound) << rate << " Hz, block " << block;
            EXPECT_EQ(r->allocations, 0) << rate << " Hz, block " << block;
        }
    }
}

// A decayed tail is silent arithmetic, not subnormal arithmetic, under the host's control
// word (no flush to zero, no denormals-are-zero): every mode at its shortest "Reverb Time",
// a noise burst, then seconds of silence through all three entries. Inside every call the
// arithmetic takes no subnormal assist, no output sample is subnormal, and the host's
// control word is after every call what it was before, with no subnormal flag raised. The
// cost of the silent tail and of the active signal are printed; the long form compares them.
TEST_P(HostWorstDay, ADecayedTailCostsNoSubnormalArithmetic) {
    const int mode = GetParam();
    const std::vector<int> rates =
        Soak() ? std::vector<int>{8000, 22050, 44100, 48000, 96000, 192000} : std::vector<int>{44100, 48000, 192000};
    constexpr int kBlock = 512;
    const double silence = Soak() ? 10.0 : 3.0;
    const unsigned saved = _mm_getcsr();
    const unsigned hostWord = saved & ~(_MM_FLUSH_ZERO_ON | 0x0040u | ProbedOrlune::kFlags);  // 0x40: DAZ
    for (int rate : rates) {
        BatteryHost host(rate, kBlock, &CreateVSTInstance<ProbedOrlune>);
        auto* probe = static_cast<ProbedOrlune*>(host.plug);
        host.Set(kReverbMode, mode);
        host.SetNormalized(kReverbTime, 0.0f);
        const size_t burst = static_cast<size_t>(rate) / 2, silent = static_cast<size_t>(silence * rate);
        const auto noise = FullScaleNoise{11};
        std::vector<float> out[2];
        int stalled = 0, subnormalOut = 0, wordChanged = 0;
        std::vector<double> activeTimes, silentTimes;  // seconds per call
        for (size_t pos = 0, call = 0; pos < burst + silent; pos += kBlock, ++call) {
            const bool active = pos < burst;
            _mm_setcsr(hostWord);
            probe->flags = 0;
            const auto t0 = std::chrono::steady_clock::now();
            host.Call(static_cast<Entry>(call % 3), kBlock,
                      [&](size_t c, size_t k) { return active ? noise(c, pos + k) : 0.0; }, out);
            const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const unsigned after = _mm_getcsr();
            _mm_setcsr(saved);
            // (A flag such as "inexact" from the host's own accumulation may stay raised.)
            if ((after & ~ProbedOrlune::kFlags) != hostWord || (after & (_MM_EXCEPT_DENORM | _MM_EXCEPT_UNDERFLOW)))
                ++wordChanged;
            if (active) {
                // The second half of the burst: the first warms up.
                if (pos >= burst / 2) activeTimes.push_back(dt);
                continue;
            }
            if (probe->Stalled()) ++stalled;
            for (const auto& channel : out) subnormalOut += static_cast<int>(std::count_if(channel.begin(), channel.end(), Subnormal));
            // The last second of the silence: the tail has long decayed.
            if (pos + static_cast<size_t>(rate) >= burst + silent) silentTimes.push_back(dt);
        }
        const std::string where = "mode " + std::to_string(mode) + ", " + std::to_string(rate) + " Hz";
        EXPECT_EQ(stalled, 0) << where << ": calls in the silence whose arithmetic met subnormal numbers";
        EXPECT_EQ(subnormalOut, 0) << where << ": subnormal output samples";
        EXPECT_EQ(wordChanged, 0) << where << ": calls that changed the host's control word or left a subnormal flag";
        // The quickest call of each kind: what the work costs when the machine's other
        // load left it alone (a stall in the silence slows every call, load only some).
        auto perFrame = [](const std::vector<double>& t) {
            return *std::min_element(t.begin(), t.end()) / kBlock * 1e9;
        };
        const double activeCost = perFrame(activeTimes), silentCost = perFrame(silentTimes);
        std::printf("mode %d at %6d Hz: %.1f ns per frame active, %.1f ns per frame in the decayed silence (%.2f)\n",
                    mode, rate, activeCost, silentCost, silentCost / activeCost);
        // Timing is noisy: only the long form (not in CI) compares, with room for it.
        if (Soak()) {
            EXPECT_LE(silentCost, 1.25 * activeCost) << where;
        }
    }
}

// No high-frequency damping, the longest "Reverb Time", every modulation rate at its most
// and the depths at `depth` (normalised).
void Undamped(BatteryHost& host, float depth) {
    host.Set(kHighFrequencyDampening, 0);
    host.Set(kReverbTime, 99);
    for (int index : {kDelayModulationRate, kWindModulationRate, kVibModulationRate, kOsmosisRate, kTwirlRate,
                      kZyphireModRate, kNonlinearModRate})
        host.SetNormalized(index, 1.0f);
    for (int index : {kDelayModulationDepth, kVibModulationDepth}) host.SetNormalized(index, depth);
}

// With no high-frequency damping, the longest decay and every modulation at its most, a
// tail still dies: its level 60 s after a 5 s noise burst is below its level at 10 s.
TEST_P(HostWorstDay, NoTailGrowsWithoutDamping) {
    const int mode = GetParam();
    const std::vector<int> rates = Soak() ? std::vector<int>{8000, 48000} : std::vector<int>{8000};
    // The default room and the smallest and largest ones (loop times set where a swept
    // delay can pump energy into a loop), every rate and depth at its maximum; then the
    // depths at 0.8 in the default room, where a sweep just below its steepest still
    // pumps. The long form also tries another seed.
    struct Case {
        double room;  // metres on every axis; 0: the default room
        float depth;  // normalised value of the depth parameters
        int seed;     // -1: the default seed
    };
    std::vector<Case> cases = {{0.0, 1.0f, -1}, {5.0, 1.0f, -1}, {23.0, 1.0f, -1}, {0.0, 0.8f, -1}};
    if (Soak())
        for (double room : {0.0, 5.0, 23.0}) cases.push_back({room, 1.0f, 1});
    for (const Case& c : cases) {
        for (int rate : rates) {
            BatteryHost host(rate, 512);
            host.Set(kReverbMode, mode);
            if (c.room > 0.0)
                for (int index : {kScaleX, kScaleY, kScaleZ}) host.Set(index, c.room);
            if (c.seed >= 0) host.Set(kRandomSeed, c.seed);
            Undamped(host, c.depth);
            host.Set(kSoloReverb, 1);
            const size_t second = static_cast<size_t>(rate);
            auto burst = [&](size_t ch, size_t k) { return k < 5 * second ? 0.25 * FullScaleNoise{21}(ch, k) : 0.0; };
            std::vector<float> out[2];
            double at10 = 0.0, at60 = 0.0;
            bool finite = true;
            for (size_t pos = 0; pos < 61 * second; pos += 512) {
                host.Call(Entry::Float, 512, [&](size_t ch, size_t k) { return burst(ch, pos + k); }, out);
                double e = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (float v : out[ch]) {
                        finite = finite && std::isfinite(v);
                        e += static_cast<double>(v) * v;
                    }
                if (pos >= 10 * second && pos < 11 * second) at10 += e;
                if (pos >= 60 * second) at60 += e;
            }
            const std::string where = "mode " + std::to_string(mode) + ", room " + std::to_string(c.room) +
                                      " m, depths " + std::to_string(c.depth) + ", seed " + std::to_string(c.seed) +
                                      ", " + std::to_string(rate) + " Hz";
            EXPECT_TRUE(finite) << where;
            // A mode that is not built yet stays silent throughout.
            EXPECT_TRUE(at60 < at10 || (at10 == 0.0 && at60 == 0.0))
                << where << ": " << 10.0 * std::log10(at60 / at10) << " dB from 10 s to 60 s";
        }
    }
}

// A minute of full-scale noise into the most extreme room (no damping, the longest decay,
// every modulation at its most, the depths flipped between 0 and full every 0.75 s): the
// output stays finite and does not run away. Without damping the high frequencies barely
// decay, so steady noise piles up in them: at most as a lossless loop does, its energy in
// proportion to time (the last 5 s against 25 to 30 s: 57.5 / 27.5 = 2.1 times). A loop that
// gains energy grows faster than that; 2.5 times leaves room for the level's wobble. The
// fast form runs at 8000 Hz; the long form at every rate with blocks of 4096 and 8192 frames,
// and of 1 and 3 frames (where the whole plug-in runs a frame at a time) for a minute up to
// 22050 Hz and for 6 s above, long enough to show a runaway but not the settling.
TEST_P(HostWorstDay, AMinuteOfNoiseAtTheExtremesSettles) {
    const int mode = GetParam();
    struct Run {
        int rate, block;
        size_t seconds;
    };
    std::vector<Run> runs = {{8000, 4096, 60}, {8000, 3, 60}};
    if (Soak()) {
        runs.clear();
        for (int rate : kRates)
            for (int block : {1, 3, 4096, 8192}) runs.push_back({rate, block, block > 3 || rate <= 22050 ? 60u : 6u});
    }
    for (const auto& [rate, block, seconds] : runs) {
        BatteryHost host(rate, block);
        host.Set(kReverbMode, mode);
        Undamped(host, 1.0f);
        const size_t second = static_cast<size_t>(rate), flip = second * 3 / 4;
        std::vector<float> out[2];
        double early = 0.0, late = 0.0;
        bool finite = true;
        size_t nextFlip = flip;
        float peak = 0.0f;
        for (size_t pos = 0; pos < seconds * second; pos += static_cast<size_t>(block)) {
            if (pos >= nextFlip) {
                const float depth = (nextFlip / flip) % 2 ? 0.0f : 1.0f;
                for (int index : {kDelayModulationDepth, kVibModulationDepth}) host.SetNormalized(index, depth);
                nextFlip += flip;
            }
            host.Call(Entry::Float, block, [&](size_t ch, size_t k) { return FullScaleNoise{33}(ch, pos + k); }, out);
            double e = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (float v : out[ch]) {
                    finite = finite && std::isfinite(v);
                    peak = std::max(peak, std::fabs(v));
                    e += static_cast<double>(v) * v;
                }
            if (pos >= 25 * second && pos < 30 * second) early += e;
            if (pos >= 55 * second) late += e;
        }
        const std::string where = "mode " + std::to_string(mode) + ", " + std::to_string(rate) + " Hz, block " +
                                  std::to_string(block);
        EXPECT_TRUE(finite) << where;
        EXPECT_LE(peak, kAutomatedBound) << where;
        if (seconds == 60) {
            EXPECT_LE(late, 2.5 * early) << where << ": " << 10.0 * std::log10(late / early) << " dB from 30 s to 60 s";
        }
    }
}

// A tail ends when "Reverb Time" drops to its shortest: a second of noise at the default
// 2 s, then 0.1 s and silence. One pass through a long line then loses some 150 dB more at
// the bottom than at the top; nothing may stay behind in the lines' damping filters. Checked
// in the default room and at 23 m on every axis, at 22050, 44100 and 48000 Hz: 4 s into the
// silence the level is 120 dB below the level under the noise.
TEST_P(HostWorstDay, ATailEndsWhenReverbTimeDropsToItsShortest) {
    const int mode = GetParam();
    constexpr int kBlock = 512;
    for (const int rate : {22050, 44100, 48000}) {
        for (const double room : {0.0, 23.0}) {
            BatteryHost host(rate, kBlock);
            host.Set(kReverbMode, mode);
            if (room > 0.0)
                for (int index : {kScaleX, kScaleY, kScaleZ}) host.Set(index, room);
            const size_t second = static_cast<size_t>(rate), noise = second, end = 5 * second;
            const auto input = [&](size_t c, size_t k) { return k < noise ? 0.5 * FullScaleNoise{5}(c, k) : 0.0; };
            std::vector<float> out[2];
            double under = 0.0, left = 0.0;
            size_t underFrames = 0, leftFrames = 0;
            bool dropped = false;
            for (size_t pos = 0; pos < end; pos += kBlock) {
                if (pos >= noise && !dropped) {
                    host.Set(kReverbTime, 0.1);
                    dropped = true;
                }
                host.Call(Entry::Float, kBlock, [&](size_t c, size_t k) { return input(c, pos + k); }, out);
                double e = 0.0;
                for (const auto& channel : out)
                    for (float v : channel) e += static_cast<double>(v) * v;
                if (pos >= noise / 2 && pos + kBlock <= noise) {
                    under += e;
                    underFrames += kBlock;
                }
                if (pos + second / 10 >= end) {
                    left += e;
                    leftFrames += kBlock;
                }
            }
            const double level = 10.0 * std::log10((left / leftFrames) / (under / underFrames) + 1e-300);
            EXPECT_LT(level, -120.0) << "mode " << mode << ", " << rate << " Hz, room " << room << " m";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, HostWorstDay, ::testing::Range(0, kModes));

// A stream starts at the set gain and mix: an instance whose settings were set (or
// restored) before the stream started renders its first block as one that has played
// with them, instead of ramping from the defaults; the same after an HRTF direction or
// head turn changed just before the start.
TEST(HostWorstDayStart, AStreamStartsAtTheSetGainMixAndDirection) {
    struct Case {
        const char* name;
        int index;
        double value;
    };
    for (const Case& c : {Case{"gain", kGain, 12.0}, Case{"mix", kMix, 30.0}, Case{"turn", kOrientationYaw, 90.0},
                          Case{"source", kFirstSourceParam, -120.0}}) {
        BatteryHost played(48000, 64), fresh(48000, 64);
        std::vector<float> out[2], a[2], b[2];
        played.Set(c.index, c.value);
        for (int k = 0; k < 20; ++k) played.Call(Entry::Float, 64, FullScaleNoise{1}, out);
        fresh.Set(c.index, c.value);
        played.Restart();
        fresh.Restart();
        // A few blocks: the block adapter's delay comes first.
        for (int k = 0; k < 4; ++k) {
            auto input = [k](size_t ch, size_t i) { return FullScaleNoise{2}(ch, i + 64u * static_cast<size_t>(k)); };
            played.Call(Entry::Float, 64, input, a);
            fresh.Call(Entry::Float, 64, input, b);
            EXPECT_EQ(a[0], b[0]) << c.name << ", block " << k;
            EXPECT_EQ(a[1], b[1]) << c.name << ", block " << k;
        }
    }
}
