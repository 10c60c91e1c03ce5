#pragma once
// Tap modulation shared by the modulated networks: every line is read further back than
// its delay by an offset m = shape x depth, the shape being an oscillator (one phase for
// all lines, line i running i/N of a cycle ahead) and the depth following its target.
//
// A network holds one NetworkModulation built with its Kind, its sample rate and its
// ModParams rate and depth, and drives it like this around every block of n >= 1 frames:
//
//     mod.BeginBlock(n);
//     one sample at a time:  depth = mod.CurrentDepth(), phase = mod.ModPhase();
//                            m_i = shape(phase, i) * depth; read taps; mod.Advance();
//     four at a time:        phases = mod.PhaseLanes(), depths = mod.DepthLanes();
//                            lane r reads at readPos + r; mod.AdvanceFour();
//     mod.EndBlock();
//
// Shapes: TriangleShape (the triangle classes) or TableShape (the unipolar table); tap
// reads: fdn/ModTap.h. SetModulation of a network passes its rate and depth to Set;
// SetModPhase its position. Depth: targetDepth = maxDepth x depth; with Kind::ramp the
// current depth moves toward it at a slope closing the gap in fs/4 samples or in the
// block, whichever is longer, and a block that closes the gap (or passes it by rounding)
// ends exactly on it, so the depth never leaves the span between its old and new value;
// without ramp it jumps. Phase: ModOscillator (glide with Kind::glide). Nothing here
// allocates or touches a ring; phases and depths survive the network's Reset, and
// SetModPhase (a new stream) also lands the depth on its target.

#include <array>
#include <cstdint>

#include "dsp/Float4.h"
#include "dsp/TriangleWave.h"
#include "fdn/ModOscillator.h"
#include "fdn/ModTables.h"

namespace orlune {

class NetworkModulation {
public:
    // Maximum offsets in seconds: 440 samples at 44100 Hz (about 10 ms), and 50 ms.
    static constexpr double kShortDepth = 0.009977324263038548;
    static constexpr double kLongDepth = 0.05;

    // What differs between network classes.
    struct Kind {
        double maxDepthSeconds;  // maxDepth = fs x this
        double rateFactor;       // on the tap rate: 1, or 0.05 for the slow classes
        bool ramp;               // depth follows its target (else jumps to it)
        bool glide;              // at rate 0 the phase glides to 0 (else stays)
        bool tableShape = false;  // taps follow the unipolar table (else the triangle)
    };

    NetworkModulation() = default;
    // A new network starts at its full depth and phase 0.
    NetworkModulation(int32_t sampleRate, Kind kind, float rate, float depth);

    // New rate and depth; phase and current depth stay (the ramp moves the depth).
    void Set(float rate, float depth);
    // A new stream at the host's position: the phase from it, and the depth at its target
    // (a ramp pending from before the stream is done), as a network built with these
    // settings starts.
    void SetModPhase(double samplePos) {
        tap.SetPhaseFromPosition(samplePos);
        currentDepth = targetDepth;
    }

    void BeginBlock(int32_t nFrames);
    void Advance() {
        tap.Advance();
        currentDepth += depthStep;
    }
    Float4 PhaseLanes() const { return tap.Lanes(); }
    Float4 DepthLanes() const {
        return Float4{currentDepth, currentDepth + depthStep, currentDepth + 2.0f * depthStep,
                      currentDepth + 3.0f * depthStep};
    }
    void AdvanceFour() {
        tap.AdvanceFour();
        currentDepth += 4.0f * depthStep;
    }
    // PhaseLanes and DepthLanes of the next eight samples as two AdvanceFour steps reach
    // them (AVX2 kernels).
    ORLUNE_AVX2_INLINE Float8 PhaseLanes8() const { return tap.Lanes8(); }
    ORLUNE_AVX2_INLINE Float8 DepthLanes8() const {
        const float next = currentDepth + 4.0f * depthStep;
        return ConcatFloat4(DepthLanes(),
                            Float4{next, next + depthStep, next + 2.0f * depthStep, next + 3.0f * depthStep});
    }
    void EndBlock();

    // The least decay, in dB per second (0 or below), that a network whose taps this sweep
    // moves must be designed with at low frequencies; see SweepDecayFloor below. Follows
    // the target depth and the rate (after the kind's factor).
    float SweepDecayFloor() const;
    // A swept tap stretches what it reads while its offset grows and squeezes it while the
    // offset shrinks. A slow wave that keeps step with the sweep (at half its rate and odd
    // multiples of that) meets the stretch on every pass and gains energy: a parametric
    // resonance whose growth rises with the sweep's depth D (seconds, peak to peak) times
    // the square of its rate f (Hz), for triangle and sine sweeps alike, in any room and at
    // any sample rate. Measured over rooms of 5 to 23 m, seeds, 8 to 96 kHz and D f^2 up to
    // 4, the growth stays below two thirds of 5 (D f^2 - 0.15) dB/s wherever that is more
    // than the longest decay loses (0.61 dB/s). That is the floor; 0 where it is 0 or less.
    static float SweepDecayFloor(double depthSeconds, double rateHz);
    // The slowest decay, in dB per second (0 where it is the longest decay's own), that a
    // network whose taps this sweep moves must keep at low frequencies over a line's whole
    // pass; see FlowDecayFloor below. Follows the target depth and the rate.
    float FlowDecayFloor() const;
    // A sweep too slow to pump still moves energy down the spectrum pass by pass (a tap
    // whose offset grows stretches what it reads and lowers it, and gains energy), and the
    // band below 200 Hz fell by up to 0.14 dB/s more slowly than the longest decay asks
    // (measured through the modes over rooms of 5 to 23 m at 44.1 to 192 kHz). That gain
    // follows the offset's mean speed, 2 D f samples per sample for both shapes (D the
    // depth in seconds, f the rate): it fades below 0.01 and peaks from 0.02 to 0.03 in
    // 5 m rooms and at 0.06 in 23 m rooms. The floor lies kFlowSlope (2 D f - kFlowOnset),
    // at most kFlowMost, dB/s below the longest decay; 0 up to the onset.
    static float FlowDecayFloor(double depthSeconds, double rateHz);
    static constexpr double kFlowOnset = 0.006;
    static constexpr double kFlowSlope = 10.0;  // dB/s per sample per sample
    static constexpr double kFlowMost = 0.15;   // dB/s
    // The fastest a tap's offset grows, in samples per sample, at the target depth and rate:
    // while it grows the tap reads a stretch of the line in less than its length, so a
    // pass holds up to 1 / (1 - this) times the energy it was written with.
    float PeakStretch() const;

    float ModPhase() const { return tap.Phase(); }
    float ModIncrement() const { return tap.Increment(); }
    float MaxDepth() const { return maxDepth; }
    float TargetDepth() const { return targetDepth; }
    float CurrentDepth() const { return currentDepth; }
    // How much further back than its delay a tap reads on average at the target depth, in
    // samples: every shape runs from 0 to 1 and spends as long above one half as below.
    float MeanOffset() const { return targetDepth * 0.5f; }
    // Taps stand still at rate 0: each line then keeps one offset, StandingOffset(i, N), at
    // the phase the oscillator rests at (0 where it glides there, else where it stopped).
    // A pass of that line runs that much longer than its delay, whereas swept taps average
    // MeanOffset; the offsets of standing taps spread over the whole depth.
    bool Standing() const { return tap.Increment() == 0.0f; }
    float StandingOffset(int32_t line, int32_t lineCount) const;
    int32_t SampleRate() const { return sampleRate; }

    // Triangle shape of line `line` of `lineCount` at `phase` radians, 0 .. 1.
    static float TriangleShape(float phase, int32_t line, int32_t lineCount) {
        // In single precision as the lane forms: the same value for the same phase.
        return TriangleWave(phase * 0.15915494309189535f + LineOffset(line, lineCount));
    }
    static Float4 TriangleShape4(Float4 phases, int32_t line, int32_t lineCount) {
        const float offset = LineOffset(line, lineCount);
        return TriangleWave4(phases * 0.15915494309189535f + offset);
    }
    // Unipolar-table shapes of all lineCount lines at `phase` radians, 0 .. 1 each; line i
    // reads i/lineCount of a cycle (32768 i / lineCount entries) ahead.
    static void TableShapes(const ModTables& tables, float phase, int32_t lineCount, float* shapes) {
        const int32_t step = ModTables::kSize / lineCount;
        if (phase >= 0.0f) {
            // Rounding commutes with adding whole entries for a sum that stays >= 0.
            const int32_t base = ModTables::TapIndex(phase, 0);
            for (int32_t i = 0; i < lineCount; ++i) shapes[i] = tables.Unipolar((base + step * i) & ModTables::kMask);
        } else {
            for (int32_t i = 0; i < lineCount; ++i) shapes[i] = tables.Unipolar(ModTables::TapIndex(phase, step * i));
        }
    }
    // The same for four lanes: shapes[i][r] is line i at phases[r].
    static void TableShapes4(const ModTables& tables, Float4 phases, int32_t lineCount, Float4* shapes) {
        const int32_t step = ModTables::kSize / lineCount;
        const auto u = [&tables](int32_t k) { return tables.Unipolar(k & ModTables::kMask); };
        if (phases[0] >= 0.0f && phases[1] >= 0.0f && phases[2] >= 0.0f && phases[3] >= 0.0f) {
            const Int4 base = {ModTables::TapIndex(phases[0], 0), ModTables::TapIndex(phases[1], 0),
                               ModTables::TapIndex(phases[2], 0), ModTables::TapIndex(phases[3], 0)};
            for (int32_t i = 0; i < lineCount; ++i) {
                const Int4 k = base + step * i;
                shapes[i] = Float4{u(k[0]), u(k[1]), u(k[2]), u(k[3])};
            }
        } else {
            for (int32_t i = 0; i < lineCount; ++i) {
                const int32_t o = step * i;
                shapes[i] = Float4{u(ModTables::TapIndex(phases[0], o)), u(ModTables::TapIndex(phases[1], o)),
                                   u(ModTables::TapIndex(phases[2], o)), u(ModTables::TapIndex(phases[3], o))};
            }
        }
    }

    // Where line `line` of lineCount runs ahead, in cycles, as the triangle shapes take it;
    // LineOffsets<N>() holds all N, worked out when compiling.
    static constexpr float LineOffset(int32_t line, int32_t lineCount) {
        return static_cast<float>(static_cast<double>(line) / static_cast<double>(lineCount));
    }
    template <int32_t N>
    static constexpr std::array<float, N> LineOffsets() {
        std::array<float, N> offsets{};
        for (int32_t i = 0; i < N; ++i) offsets[static_cast<size_t>(i)] = LineOffset(i, N);
        return offsets;
    }
    // TriangleShape4 and TableShapes4 on eight lanes (AVX2 kernels), the same values; the
    // triangle takes the line's LineOffset.
    ORLUNE_AVX2_INLINE static Float8 TriangleShape8(Float8 phases, float offset) {
        return TriangleWave8(phases * 0.15915494309189535f + offset);
    }
    ORLUNE_AVX2_INLINE static void TableShapes8(const ModTables& tables, Float8 phases, int32_t lineCount, Float8* shapes) {
        const int32_t step = ModTables::kSize / lineCount;
        bool nonNegative = true;
        for (int32_t r = 0; r < 8; ++r) nonNegative = nonNegative && phases[r] >= 0.0f;
        if (nonNegative) {
            Int8 base;
            for (int32_t r = 0; r < 8; ++r) base[r] = ModTables::TapIndex(phases[r], 0);
            // A slow oscillator's eight lanes lie within eight entries of lane 0: one run of
            // eight entries per line, each lane picking its own.
            const Int8 ahead = base - base[0];
            bool near = true;
            for (int32_t r = 0; r < 8; ++r) near = near && ahead[r] >= 0 && ahead[r] < 8;
            const float* u = tables.UnipolarData();
            for (int32_t i = 0; i < lineCount; ++i) {
                const int32_t first = (base[0] + step * i) & ModTables::kMask;
                if (near && first + 8 <= ModTables::kSize) {
                    shapes[i] = PermuteFloat8(LoadFloat8(u + first), ahead);
                } else {
                    for (int32_t r = 0; r < 8; ++r) shapes[i][r] = u[(base[r] + step * i) & ModTables::kMask];
                }
            }
        } else {
            for (int32_t i = 0; i < lineCount; ++i) {
                for (int32_t r = 0; r < 8; ++r) shapes[i][r] = tables.Unipolar(ModTables::TapIndex(phases[r], step * i));
            }
        }
    }

private:
    int32_t sampleRate = 1;
    Kind kind = {kShortDepth, 1.0, true, true};
    ModOscillator tap;
    float maxDepth = 0.0f;
    float targetDepth = 0.0f;
    float currentDepth = 0.0f;
    float depthStep = 0.0f;
    bool closing = false;  // this block's ramp closes the whole gap
    bool rising = false;
};

}  // namespace orlune
