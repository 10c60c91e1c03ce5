#pragma once
// The structure every feedback delay network holds as a member: one power-of-two ring per
// line, the shared input ring, the per-line tap and delayed-input read positions, the
// per-line one-pole damping (coefficients and state), ring sizing and the delay changes.
// The networks keep their own mixing, extra filters and modulation; they run their
// kernels on these fields through the small one-sample and four-sample steps below.
//
// Line i's ring is the smallest power of two strictly greater than
// delay_i + maxBlock + lineMargin (margin 7 for a plain line; a modulated line adds its
// largest tap offset, see fdn::ModulatedLineLength). Line i takes the input delay_i
// samples late, or inputDelay_i + delay_i once SetInputDelays gave it a pre-delay; the
// input ring is the smallest power of two strictly greater than max(maxBlock, largest
// such sum) + 7. All positions wrap with the ring's mask. Delays are at least 4 samples (the four-sample steps read a line's
// next four taps before writing its next four values). Owns its rings; allocates in the
// constructor and SetDelays only.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class FDNLines {
public:
    FDNLines() = default;
    FDNLines(const Int32Array& delays, int32_t maxBlock, int32_t lineMargin);

    // New delays (one per line): rings are resized keeping their contents, taps move at once.
    void SetDelays(const Int32Array& newDelays);
    // Pre-delays of the input (one per line, >= 0): line i takes the input
    // preDelay_i + delay_i samples late from now on. The input ring is resized keeping its
    // contents; the lines are not touched. They stay until the next call.
    void SetInputDelays(const Int32Array& preDelays);
    // Damping y = b*m - a*y1 per line; one coefficient per line each.
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // Silences every ring and the damping state; positions, delays and coefficients stay.
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(lines.size()); }

    // What the networks' callers keep, checked in the debug builds: delays of at least
    // kMinDelay samples, blocks of 0 .. maxBlock frames.
    static constexpr int32_t kMinDelay = 4;
    static bool DelaysValid(const Int32Array& d) {
        for (int32_t x : d) {
            if (x < kMinDelay) return false;
        }
        return true;
    }
    void AssertBlock([[maybe_unused]] int32_t nFrames) const { assert(nFrames >= 0 && nFrames <= maxBlock); }
    // A network whose kernels index a fixed number of lines was given exactly that many.
    void AssertCount([[maybe_unused]] int32_t count) const { assert(Count() == count); }

    // --- One sample ---------------------------------------------------------------------
    void WriteInput(float x) { input.samples[static_cast<size_t>(input.writeIndex)] = x; }
    // Line i's sample at its unmodulated read position (written delay_i samples ago).
    float Tap(int32_t i) const { return lines[Index(i)].samples[static_cast<size_t>(readPos[Index(i)])]; }
    // The input that reaches line i now (written delay_i samples ago).
    float DelayedInput(int32_t i) const { return input.samples[static_cast<size_t>(inputReadPos[Index(i)])]; }
    // One step of line i's damping on m; updates its state.
    float Damp(int32_t i, float m) {
        const size_t k = Index(i);
        const float y = m * dampB[k] - dampA[k] * dampState[k];
        dampState[k] = y;
        return y;
    }
    void WriteLine(int32_t i, float w) {
        BufferCircular<float>& line = lines[Index(i)];
        line.samples[static_cast<size_t>(line.writeIndex)] = w;
    }
    // The frame's last two steps for line i: damp m, add the delayed input, write the sum
    // into the line and return it.
    float DampAndWrite(int32_t i, float m) {
        const float w = Damp(i, m) + DelayedInput(i);
        WriteLine(i, w);
        return w;
    }
    // Moves every write and read position on by count samples.
    void Advance(int32_t count);

    // --- Four samples (lanes are consecutive time steps) --------------------------------
    void WriteInput4(Float4 x) { WriteRing4(input, input.writeIndex, x); }
    Float4 Tap4(int32_t i) const { return ReadRing4(lines[Index(i)], readPos[Index(i)]); }
    Float4 DelayedInput4(int32_t i) const { return ReadRing4(input, inputReadPos[Index(i)]); }
    void WriteLine4(int32_t i, Float4 w) {
        BufferCircular<float>& line = lines[Index(i)];
        WriteRing4(line, line.writeIndex, w);
    }
    // Damps lines first .. first + 3 through four time steps in order: rows[r] holds line
    // first + r over the four steps, and is replaced by the damped values.
    void DampGroup4(int32_t first, Float4 rows[4]);
    // DampAndWrite for lines first .. first + 3 over four time steps: rows[r] (line
    // first + r) is replaced by what is written into that line.
    void DampAndWriteGroup4(int32_t first, Float4 rows[4]) {
        DampGroup4(first, rows);
        for (int32_t r = 0; r < 4; ++r) {
            rows[r] += DelayedInput4(first + r);
            WriteLine4(first + r, rows[r]);
        }
    }

    // --- Eight samples (lanes are consecutive time steps), AVX2 only ---------------------
    // The networks run eight samples at a time when the processor has AVX2 (ProcessorTier,
    // read at load) and every delay is at least eight samples; these steps are the
    // four-sample ones on eight lanes, rounding as they do. SelectTier picks the kernels
    // (tests compare the tiers): false for a tier this processor lacks.
    static bool WideLanes() { return wideLanes_; }
    static bool SelectTier(int32_t tier);
    bool WideLanesFit() const { return wideLanes_ && ShortestDelay() >= 8; }
    ORLUNE_AVX2_INLINE static Float8 ReadRing8(const BufferCircular<float>& ring, int32_t pos) {
        __builtin_prefetch(ring.samples.data() + ((pos + 64) & ring.mask));
        if (pos + 8 <= ring.length) return LoadFloat8(ring.samples.data() + pos);
        return ConcatFloat4(ReadRing4(ring, pos), ReadRing4(ring, (pos + 4) & ring.mask));
    }
    ORLUNE_AVX2_INLINE static void WriteRing8(BufferCircular<float>& ring, int32_t pos, Float8 x) {
        if (pos + 8 <= ring.length) {
            StoreFloat8(ring.samples.data() + pos, x);
        } else {
            WriteRing4(ring, pos, LowFloat4(x));
            WriteRing4(ring, (pos + 4) & ring.mask, HighFloat4(x));
        }
    }
    ORLUNE_AVX2_INLINE void WriteInput8(Float8 x) { WriteRing8(input, input.writeIndex, x); }
    ORLUNE_AVX2_INLINE Float8 Tap8(int32_t i) const { return ReadRing8(lines[Index(i)], readPos[Index(i)]); }
    ORLUNE_AVX2_INLINE Float8 DelayedInput8(int32_t i) const { return ReadRing8(input, inputReadPos[Index(i)]); }
    ORLUNE_AVX2_INLINE void WriteLine8(int32_t i, Float8 w) {
        BufferCircular<float>& line = lines[Index(i)];
        WriteRing8(line, line.writeIndex, w);
    }
    // DampSteps4 for eight lines through eight time steps.
    ORLUNE_AVX2_INLINE static void DampSteps8(Float8 a, Float8 b, Float8& y, Float8 rows[8]) {
        Transpose8x8(rows);
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            y = b * rows[j] - a * y;
            rows[j] = y;
        }
        Transpose8x8(rows);
    }
    // DampGroup4 and DampAndWriteGroup4 for lines first .. first + 7 over eight time steps.
    ORLUNE_AVX2_INLINE void DampGroup8(int32_t first, Float8 rows[8]) {
        const size_t k = Index(first);
        Float8 y = LoadFloat8(dampState.data() + k);
        DampSteps8(LoadFloat8(dampA.data() + k), LoadFloat8(dampB.data() + k), y, rows);
        StoreFloat8(dampState.data() + k, y);
    }
    ORLUNE_AVX2_INLINE void DampAndWriteGroup8(int32_t first, Float8 rows[8]) {
        DampGroup8(first, rows);
        for (int32_t r = 0; r < 8; ++r) {
            rows[r] += DelayedInput8(first + r);
            WriteLine8(first + r, rows[r]);
        }
    }

    // --- Runs of samples (count at most maxBlock and ContiguousRun(), so that no pointer
    // wraps; a run taken four samples at a time reads each step's taps and delayed inputs,
    // written at least four samples before since every delay is, before writing the step)
    // The shortest line delay, kept from the last SetDelays: every block asks.
    int32_t ShortestDelay() const { return shortestDelay; }
    // x[0 .. count-1] times `scale` into the input ring.
    void WriteInputRun(const float* x, float scale, int32_t count);
    // Samples until the first read or write position reaches its ring's end: a run no
    // longer than this may use the pointers below without wrapping. Kept from the last
    // placing of the taps and counted down by Advance (found again once a position wraps).
    int32_t ContiguousRun() const {
        assert(run == FindRun() && "a position moved outside Advance and the tap placing");
        return run;
    }
    // Line i's taps, the inputs that reach it, and where its next values go, from now on.
    const float* TapPointer(int32_t i) const { return lines[Index(i)].samples.data() + readPos[Index(i)]; }
    const float* DelayedInputPointer(int32_t i) const { return input.samples.data() + inputReadPos[Index(i)]; }
    float* LinePointer(int32_t i) { return lines[Index(i)].samples.data() + lines[Index(i)].writeIndex; }
    // The damping of four lines through four time steps in order, on a state the caller
    // holds: rows[r] holds line r over the four steps and is replaced by the damped values
    // (each step y = b*m - a*y with lanes as lines). DampGroup4 and the networks' fused
    // kernels run it.
    static void DampSteps4(Float4 a, Float4 b, Float4& y, Float4 rows[4]) {
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);  // rows become time steps, lanes lines
#pragma GCC unroll 4
        for (int32_t j = 0; j < 4; ++j) {
            y = b * rows[j] - a * y;
            rows[j] = y;
        }
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
    }

    static Float4 ReadRing4(const BufferCircular<float>& ring, int32_t pos) {
        float v[4];
        ring.Read4(pos, v);
        return LoadFloat4(v);
    }
    static void WriteRing4(BufferCircular<float>& ring, int32_t pos, Float4 x) {
        float v[4];
        StoreFloat4(v, x);
        ring.WriteQuad(pos, v);
    }

    // Fields stay readable: owners pick single lines out after a block, and the modulated
    // networks read around `readPos`.
    // `delays` changes only through SetDelays (ShortestDelay is kept from it).
    std::vector<BufferCircular<float>> lines;
    BufferCircular<float> input;
    Int32Array delays;
    Int32Array inputDelays;   // pre-delay of each line's input (empty: none)
    Int32Array readPos;       // where each line's unmodulated tap is read
    Int32Array inputReadPos;  // where each line takes its delayed input
    SampleBlock dampA, dampB, dampState;
    int32_t maxBlock = 0;
    int32_t lineMargin = 0;

private:
    Int32Array lineMasks;  // each line's ring mask, side by side for Advance
    int32_t shortestDelay = 0;
    int32_t run = 1;  // ContiguousRun
    static bool wideLanes_;
    int32_t FindRun() const;
    static size_t Index(int32_t i) { return static_cast<size_t>(i); }
    void PlaceTaps();
    void PlaceInputTaps();
};

// Inline: the block kernels call these once per run of every network.
inline void FDNLines::Advance(int32_t count) {
    const size_t n = lines.size();
    size_t i = 0;
    // The read positions four lines at a time, each with its own ring's mask.
    const Int4 step = SplatInt4(count), inputMask = SplatInt4(input.mask);
    for (; i + 4 <= n; i += 4) {
        Int4 r, p, mask;
        std::memcpy(&r, readPos.data() + i, sizeof r);
        std::memcpy(&p, inputReadPos.data() + i, sizeof p);
        std::memcpy(&mask, lineMasks.data() + i, sizeof mask);
        r = (r + step) & mask;
        p = (p + step) & inputMask;
        std::memcpy(readPos.data() + i, &r, sizeof r);
        std::memcpy(inputReadPos.data() + i, &p, sizeof p);
    }
    for (; i < n; ++i) {
        readPos[i] = (readPos[i] + count) & lineMasks[i];
        inputReadPos[i] = (inputReadPos[i] + count) & input.mask;
    }
    for (BufferCircular<float>& line : lines) line.writeIndex = (line.writeIndex + count) & line.mask;
    input.writeIndex = (input.writeIndex + count) & input.mask;
    // Short of the nearest ring end, every position moved by count and none wrapped.
    run -= count;
    if (run <= 0) run = FindRun();
}

inline int32_t FDNLines::FindRun() const {
    int32_t r = input.length - input.writeIndex;
    for (size_t i = 0; i < lines.size(); ++i) {
        r = std::min({r, lines[i].length - lines[i].writeIndex, lines[i].length - readPos[i], input.length - inputReadPos[i]});
    }
    return r;
}

}  // namespace orlune
