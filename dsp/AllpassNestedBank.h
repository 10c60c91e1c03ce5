#pragma once
// Eight two-stage modulated nested allpasses (IIRFilterAllpassNestedMod chains built with
// powerOfTwo) run side by side, four samples at a time: Tick4 takes each chain's next four
// samples exactly as its own four-lane tick of the bank's family would (Tick4 for the
// linear family, Tick4Allpass for the allpass family), bit for bit.
//
// Where the processor runs AVX2 (two eight-lane registers) or AVX-512F (one sixteen-lane
// register), Begin copies what the four-lane ticks read and write (LFO counts, interpolator
// states, write positions, settings, ring addresses) into one lane per stage,
// sixteen in all; Tick4 then runs every stage's oscillator, taps and interpolator at once,
// one time step after another, and End copies the moving parts back.
// Elsewhere, or when a chain has another shape, Tick4 runs the chains' own ticks (the
// allpass family four chains at a time, Tick4AllpassQuad). Between Begin and End nothing
// else may touch the chains.
//
// Contract: the chains are not owned and must outlive the run; Begin follows the owner's
// PreparePhases4 (and PackQuadState), End precedes its RestorePhase (and UnpackQuadState).
// Allocates nothing.

#include <cstdint>

#include "dsp/Float4.h"
#include "dsp/IIRFilterAllpassNestedMod.h"

namespace orlune {

class AllpassNestedBank {
public:
    static constexpr int32_t kChains = 8;
    static constexpr int32_t kLanes = 2 * kChains;  // lane c: chain c's outer stage; 8 + c: its inner one

    // Which four-lane tick the bank stands in for: Tick4 or Tick4Allpass.
    enum class Family { kLinear, kAllpass };

    void Begin(IIRFilterAllpassNestedMod* const chains[kChains], Family family = Family::kAllpass);
    // rows[c]: four consecutive samples in and out of chain c.
    void Tick4(Float4 rows[kChains]);
    void End();

    // Whether Begin took the sixteen-lane form (false: the chains' own ticks).
    bool Wide() const { return wide; }
    // The instruction set the banks use from their next Begin on (ProcessorTier's tiers;
    // kSse2: the chains' own ticks): the widest this processor runs unless a test picks a
    // narrower one. False, and nothing changes, for a tier the processor does not run.
    static bool SelectTier(int32_t tier);
    static int32_t Tier();
    // For tests: true makes the kernels gather through every ring's 64-bit address, as
    // they do by themselves when the rings lie too far apart for 32-bit offsets.
    static void AlwaysGatherByAddress(bool always);

    // The sixteen-lane state, one entry per lane (the wide kernel's view; plain data).
    struct State {
        alignas(64) uint64_t units[kLanes] = {};  // the stages' LFO counts (TimelinePhase)
        alignas(64) uint64_t steps[kLanes] = {};  // and their steps per sample
        alignas(64) float depth[kLanes] = {};
        alignas(64) float gain[kLanes] = {};
        alignas(64) float stateY[kLanes] = {};
        alignas(64) float stateX[kLanes] = {};
        alignas(64) int32_t delay[kLanes] = {};
        alignas(64) int32_t mask[kLanes] = {};
        alignas(64) int32_t write[kLanes] = {};
        alignas(64) int32_t offsetY[kLanes] = {};  // output ring from base, in samples (for gathers)
        alignas(64) int32_t offsetX[kLanes] = {};  // input ring from base
        alignas(64) int64_t addressY[kLanes] = {};  // the output ring's address (rings far apart)
        alignas(64) int64_t addressX[kLanes] = {};  // and the input ring's
        alignas(64) int32_t lastTap[kLanes] = {};  // where the last step's newer tap was read (-1: nowhere)
        alignas(64) float lastY[kLanes] = {};      // and what it read from each ring
        alignas(64) float lastX[kLanes] = {};
        const float* base = nullptr;
        float* ringY[kLanes] = {};
        float* ringX[kLanes] = {};
    };

private:
    IIRFilterAllpassNestedMod* chain[kChains] = {};
    IIRFilterAllpassNestedMod* stage[kLanes] = {};
    bool wide = false;
    bool near = true;  // every ring within a 32-bit gather index of state.base
    int32_t tier = 0;
    Family family = Family::kAllpass;
    State state;
};

}  // namespace orlune
