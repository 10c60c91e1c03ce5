#pragma once
// Phase of an oscillator that follows a sample timeline, in fixed point: one cycle is 2^64
// units of an unsigned 64-bit count, which wraps at the whole cycle by itself, and every
// sample adds the same whole number of units. Integer sums are exact and do not depend on
// their grouping, so the phase at a sample depends only on how many samples lie between it
// and where the phase was set, never on how they were cut into blocks, and no rounding
// piles up however long it runs. Set from a host position, it stands where a phase that
// started at its offset at position 0 would stand after that many steps, bit for bit for
// whole positions (a fraction of a sample adds its share of one step).
//
// Views for the shapes, each a function of the count alone: Cycles (a float in [0, 1),
// the count's 24 leading bits, exact) and CyclesExact (a double in [0, 1)). Plain value.

#include <cstdint>

namespace orlune {

class TimelinePhase {
public:
    static constexpr double kUnitsPerCycle = 18446744073709551616.0;  // 2^64

    // The step per sample, in cycles (a negative step runs backwards; whole cycles drop out).
    void SetStep(double cyclesPerSample);
    // The phase of `cycles` (its fraction; any finite value).
    void SetCycles(double cycles);
    // The phase at samplePos of an oscillator that stood at offsetCycles at position 0 and
    // took one step per sample: (samplePos x step + offset), the whole positions exactly.
    // A position that is not finite counts as 0.
    void SetFromPosition(double samplePos, double offsetCycles = 0.0);

    // The whole samples of a position counted modulo `length` (> 0), floored, so a negative
    // position lies as far before 0 as it says: in [0, length), exact for any finite
    // position (0 for one that is not). A table stepped one entry per sample from entry 0
    // at position 0 stands at this entry; a grid of `length` frames from 0 puts the
    // position this many frames into its block.
    static int64_t PositionModulo(double samplePos, int64_t length);

    // The count as kept elsewhere meanwhile (a kernel that ran it in its own lanes).
    void SetUnits(uint64_t u) { units = u; }

    void Advance() { units += step; }
    void Advance(int64_t samples) { units += static_cast<uint64_t>(samples) * step; }

    uint64_t Units() const { return units; }
    uint64_t StepUnits() const { return step; }
    // The phase k samples on, as a float in cycles.
    float Cycles(int32_t ahead = 0) const { return CyclesOf(units + static_cast<uint64_t>(ahead) * step); }
    double CyclesExact() const { return ExactCyclesOf(units); }

    // The views of a count: 24 leading bits (an exact float below 1), and 53.
    static float CyclesOf(uint64_t u) { return static_cast<float>(static_cast<int32_t>(u >> 40)) * 0x1p-24f; }
    static double ExactCyclesOf(uint64_t u) { return static_cast<double>(u >> 11) * 0x1p-53; }

private:
    uint64_t units = 0;
    uint64_t step = 0;
};

}  // namespace orlune
