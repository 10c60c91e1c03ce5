#pragma once
// Single-sideband frequency shifter: moves every component of a mono signal up by a whole
// number of hertz (down for a negative shift): y = x cos(theta) - H{x} sin(theta).
//
// The Hilbert transform comes from Hann-windowed 1024-sample frames overlapping by half
// (RealFFT, which rounds as kissfft does, as for the pitch shifter beside it in
// APLoopShifterIIR); the oscillator is read from one-second sine and cosine tables. The
// output lags the input by maxBlock + 512 samples, maxBlock = max(1024, blockSize); with
// shift 0 it is the input delayed, sample for sample. Process takes 1 <= nFrames <=
// maxBlock and may run in place. sampleRate must be at least 1024. Everything, the
// transform plan included, is allocated at construction; Process allocates nothing.

#include <cstdint>
#include <memory>

#include "dsp/FrameReblocker.h"
#include "dsp/RealFFT.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class PitchShiftSB : public FrameReblocker {
public:
    static constexpr int32_t kFrameSize = 1024;
    static constexpr int32_t kHopSize = kFrameSize / 2;

    PitchShiftSB(int32_t shiftHz, int32_t blockSize, int32_t sampleRate);

    // As new: clears rings and the half-frame histories; the frames and the oscillator stand
    // where a stream played from position 0 has them at samplePos (the tables run one
    // second from entry 0 at position 0; a pending table refresh starts over from there).
    // The tables and the latency stay.
    void ResetAt(double samplePos) override;

    // With rebuild both tables are recomputed now. Without, and only when hz differs from
    // the current shift, the following frames recompute the table entries they read until
    // both tables are current again (no whole-table work on the audio path).
    void SetShift(int32_t hz, bool rebuild);

    int32_t tableLength = 0;
    int32_t shift = 0;
    std::unique_ptr<RealFFT> hilbert;
    SampleBlock sinTable, cosTable;
    SampleBlock window;
    SampleBlock modulated;         // current frame times the cosine
    SampleBlock modulatedHistory;  // cosine-modulated span starting half a frame back
    SampleBlock hilbertImag;       // latest Hilbert transform
    SampleBlock hilbertSum;        // overlap-added Hilbert transform of the same span
    SampleBlock work;
    SampleBlock inputHistory;      // input span starting half a frame back
    int32_t tableFilled = 0;
    int32_t oscPos = 0;

private:
    void Init(int32_t shiftHz, int32_t blockSize, int32_t sampleRate);
    void ProcessFrame() override;
    void FillTables(int32_t cosStart, int32_t sinStart, int32_t count);
    int32_t TableIndex(int32_t i) const;
    void MultiplyByTable(const float* x, const float* table, int32_t start, float* out) const;
};

}  // namespace orlune
