/*
 * A test installs a reverb through the RAII guard UseRecordingReverb or UseSilentReverb, whose
 * constructor hands a static Create function to SetReverbCreator and whose destructor passes
 * nullptr. With the recording reverb, every instance the plug-in builds writes its setter calls
 * into one static log that the tests read through Named. The static counters and the last creation
 * arguments show how often reverbs were built and destroyed, and with what. UseRecordingReverb
 * calls Clear before installing, so a test starts from an empty log.
 */
#pragma once
// Reverbs for the plug-in tests: one that records every call the plug-in makes on it (its
// block processing adds the send to both outputs, so the send can be heard), and a silent
// one for tests of the direct sound.

#include <memory>
#include <string>
#include <vector>

#include "reverb/ReverbFactory.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/ReverbStandIn.h"

namespace orlune::testing {

// The defaulted == compares name and values, so whole call lists can be compared with EXPECT_EQ.
struct ReverbCall {
    std::string name;
    std::vector<double> values;
    bool operator==(const ReverbCall&) const = default;
};

class RecordingReverb : public ReverbOrlune {
public:
    // Static, so the log outlives each instance and each test until Clear runs.
    static inline std::vector<ReverbCall> calls;  // of every instance, in order
    // Raised only by Create, while destroyed is raised by every destructor, including instances
    // built directly.
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline ReverbArguments lastArguments;
    // -1 until Create runs after a Clear.
    static inline int lastMode = -1;

    static void Clear() {
        calls.clear();
        created = destroyed = 0;
        lastMode = -1;
    }
    // Has the signature SetReverbCreator takes; it records the mode and arguments before building,
    // so they are set even for the instance being returned.
    static std::unique_ptr<ReverbOrlune> Create(int32_t mode, const ReverbArguments& a) {
        lastArguments = a;
        lastMode = mode;
        ++created;
        return std::make_unique<RecordingReverb>(a);
    }
    // Calls named `name`, in order.
    static std::vector<ReverbCall> Named(const std::string& name) {
        // A copying filter over the shared log; empty when no call has that name.
        std::vector<ReverbCall> out;
        for (const auto& c : calls) {
            if (c.name == name) out.push_back(c);
        }
        return out;
    }

    // Only the rate, block size and HRTF database reach the base; the other arguments are visible
    // only through lastArguments.
    explicit RecordingReverb(const ReverbArguments& a) : ReverbOrlune(a.sampleRate, a.blockSize, a.hrtfDatabase) {}
    ~RecordingReverb() override { ++destroyed; }

    // Integer and bool values are logged as doubles, e.g. true as 1.0; a uint32_t seed converts to
    // double exactly.
    void SetRandomSeed(uint32_t v) override { Log("SetRandomSeed", {double(v)}); }
    void SetSpatialization(bool v) override { Log("SetSpatialization", {double(v)}); }
    void SetSpinModulation(bool v) override { Log("SetSpinModulation", {double(v)}); }
    void SetQuality(int32_t v) override { Log("SetQuality", {double(v)}); }
    // Reads the first three elements, so the vector must hold at least three.
    void SetScale(const std::vector<float>& v) override { Log("SetScale", {v[0], v[1], v[2]}); }
    void SetPanDepth(const std::vector<float>& v) override { Log("SetPanDepth", {v[0], v[1], v[2]}); }
    void SetSpecularDecayMultiplier(float v) override { Log("SetSpecularDecayMultiplier", {v}); }
    void SetDiffuseDecayMultiplier(float v) override { Log("SetDiffuseDecayMultiplier", {v}); }
    void SetDecayRate(float v) override { Log("SetDecayRate", {v}); }
    void SetHighFrequencyDecayRate(float v) override { Log("SetHighFrequencyDecayRate", {v}); }
    void SetLatticePattern(int32_t v) override { Log("SetLatticePattern", {double(v)}); }
    void SetDiscreteAmount(float v) override { Log("SetDiscreteAmount", {v}); }
    void SetBlendRate(float v) override { Log("SetBlendRate", {v}); }
    void SetDelayModulation(float a, float b, float c) override { Log("SetDelayModulation", {a, b, c}); }
    void SetPitchShift(float v) override { Log("SetPitchShift", {v}); }
    void SetPitchSlide(int32_t v) override { Log("SetPitchSlide", {double(v)}); }
    void SetEcho(float v) override { Log("SetEcho", {v}); }
    void SetVibratoModulation(float a, float b) override { Log("SetVibratoModulation", {a, b}); }
    void SetSwellSends(float v) override { Log("SetSwellSends", {v}); }
    void SetOsmosisRate(float v) override { Log("SetOsmosisRate", {v}); }
    void SetOpacity(float v) override { Log("SetOpacity", {v}); }
    void SetOsmosisDirection(float v) override { Log("SetOsmosisDirection", {v}); }
    void SetTwirlRate(float v) override { Log("SetTwirlRate", {v}); }
    void SetLush(float v) override { Log("SetLush", {v}); }
    void SetMask(float v) override { Log("SetMask", {v}); }
    void SetZyphireModRate(float v) override { Log("SetZyphireModRate", {v}); }
    void SetBloom(float v) override { Log("SetBloom", {v}); }
    void SetAir(float v) override { Log("SetAir", {v}); }
    void SetNonlinearModRate(float v) override { Log("SetNonlinearModRate", {v}); }
    void SetSpread(float v) override { Log("SetSpread", {v}); }
    void SetDensity(float v) override { Log("SetDensity", {v}); }
    void Update() override { Log("Update", {}); }
    // Not logged; it adds the input to whatever the outputs already hold, e.g. in 0.5 onto outL
    // 0.1 gives 0.6. The outputs must hold at least n samples.
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) override {
        for (int32_t k = 0; k < n; ++k) {
            outL[static_cast<size_t>(k)] += in[static_cast<size_t>(k)];
            outR[static_cast<size_t>(k)] += in[static_cast<size_t>(k)];
        }
    }
    void Reset() override { Log("Reset", {}); }
    void SetModPhase(double pos) override { Log("SetModPhase", {pos}); }

private:
    static void Log(const char* name, std::vector<double> values) { calls.push_back({name, std::move(values)}); }
};

// Installs the recording reverb for the life of a test.
struct UseRecordingReverb {
    // Clearing before installing keeps calls and counts from earlier tests out of this one.
    UseRecordingReverb() {
        RecordingReverb::Clear();
        SetReverbCreator(&RecordingReverb::Create);
    }
    ~UseRecordingReverb() { SetReverbCreator(nullptr); }
};

// Installs a silent reverb in every mode for the life of a test: what is heard is the
// direct sound alone, whichever modes are built.
struct UseSilentReverb {
    static std::unique_ptr<ReverbOrlune> Create(int32_t, const ReverbArguments& a) {
        return std::make_unique<ReverbStandIn<0>>(a.sampleRate, a.blockSize, a.hrtfDatabase, a.seed, a.spatialization,
                                                  a.spinModulation, a.scale, a.panDepth, static_cast<float>(a.quality),
                                                  a.specularDecayMultiplier, a.diffuseDecayMultiplier, a.decayRate,
                                                  a.highFrequencyDecayRate);
    }
    UseSilentReverb() { SetReverbCreator(&Create); }
    ~UseSilentReverb() { SetReverbCreator(nullptr); }
};

}  // namespace orlune::testing
