#include "dsp/PitchShiftSB.h"

#include <algorithm>
#include <cmath>

#include "dsp/CycleZeros.h"
#include "dsp/Float4.h"
#include "dsp/TimelinePhase.h"

namespace orlune {

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;

}  // namespace

PitchShiftSB::PitchShiftSB(int32_t shiftHz, int32_t blockSize, int32_t sampleRate) {
    Init(shiftHz, blockSize, sampleRate);
}

void PitchShiftSB::Init(int32_t shiftHz, int32_t blockSize, int32_t sampleRate) {
    InitFrames(kFrameSize, kFrameSize, blockSize);
    tableLength = sampleRate;

    hilbert = std::make_unique<RealFFT>(kFrameSize);

    sinTable.assign(static_cast<size_t>(tableLength), 0.0f);
    cosTable.assign(static_cast<size_t>(tableLength), 0.0f);
    SetShift(shiftHz, true);

    window = HannWindow(kFrameSize);

    for (SampleBlock* v : {&modulated, &modulatedHistory, &hilbertImag, &hilbertSum, &work, &inputHistory})
        v->assign(kFrameSize, 0.0f);
    oscPos = 0;
}

// out[i] = x[i] times the table entry i after `start`, for a frame (wrapping at most once:
// the table is at least a frame long).
void PitchShiftSB::MultiplyByTable(const float* x, const float* table, int32_t start, float* out) const {
    const int32_t first = std::min(kFrameSize, tableLength - start);
    for (int32_t i = 0; i < first; ++i) out[i] = x[i] * table[start + i];
    for (int32_t i = first; i < kFrameSize; ++i) out[i] = x[i] * table[i - first];
}

int32_t PitchShiftSB::TableIndex(int32_t i) const {
    const int32_t m = i % tableLength;
    return m < 0 ? m + tableLength : m;
}

// Recomputes count cosine entries from cosStart and count sine entries from sinStart
// (table indices, wrapped) for the current shift.
void PitchShiftSB::FillTables(int32_t cosStart, int32_t sinStart, int32_t count) {
    const double T = tableLength;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = TableIndex(cosStart + i);
        const int32_t s = TableIndex(sinStart + i);
        cosTable[c] = CosineIsZero(int64_t{c} * shift, tableLength) ? 0.0f
                                                                    : static_cast<float>(std::cos(c / T * kTwoPi * shift));
        sinTable[s] = SineIsZero(int64_t{s} * shift, tableLength) ? 0.0f
                                                                  : static_cast<float>(std::sin(s / T * kTwoPi * shift));
    }
}

void PitchShiftSB::SetShift(int32_t hz, bool rebuild) {
    if (rebuild) {
        shift = hz;
        FillTables(0, 0, tableLength);
        tableFilled = tableLength;
    } else if (hz != shift) {
        shift = hz;
        tableFilled = 0;
    }
}

void PitchShiftSB::ResetAt(double samplePos) {
    const int32_t lead = RestartFramesAt(samplePos);
    std::fill(inputHistory.begin(), inputHistory.end(), 0.0f);
    std::fill(hilbertSum.begin(), hilbertSum.end(), 0.0f);
    std::fill(modulatedHistory.begin(), modulatedHistory.end(), 0.0f);
    // The table entry of the first frame's start: the tables span one second from entry 0
    // at position 0.
    oscPos = TableIndex(static_cast<int32_t>(TimelinePhase::PositionModulo(samplePos, tableLength)) - lead);
    // Frames refresh the entries they read, consecutively from oscPos on.
    if (tableFilled < tableLength) tableFilled = 0;
}

// One frame of input positions t .. t+1023 gives the shifted signal of t-512 .. t+511.
void PitchShiftSB::ProcessFrame() {
    const float* x = frameIn.data();
    const int32_t p = oscPos;
    const int32_t h = kHopSize;

    // Refresh exactly the entries this frame reads while a shift change is pending.
    if (tableFilled < tableLength) {
        FillTables(p, p - h, kFrameSize);
        tableFilled += kFrameSize;
    }

    if (shift == 0) {
        std::copy(x, x + kFrameSize, modulated.begin());
    } else {
        MultiplyByTable(x, cosTable.data(), TableIndex(p), modulated.data());
    }
    std::copy(modulated.begin(), modulated.begin() + h, modulatedHistory.begin() + h);

    // Hilbert transform of the frame half a frame back.
    std::copy(x, x + h, inputHistory.begin() + h);
    if (IsSilent(inputHistory.data(), kFrameSize) && IsSilent(x, kFrameSize)) {
        // Both transforms would be of silence: they add nothing (the span keeps what the
        // frame before carried into it), and the cosine part still passes.
        std::fill(hilbertImag.begin(), hilbertImag.end(), 0.0f);
        std::fill(hilbertSum.begin() + h, hilbertSum.end(), 0.0f);
    } else {
        Multiply(inputHistory.data(), window.data(), work.data(), kFrameSize);
        hilbert->HilbertImag(work.data(), hilbertImag.data());
        for (int32_t i = 0; i < h; ++i) hilbertSum[i] += hilbertImag[i];
        std::copy(hilbertImag.begin() + h, hilbertImag.end(), hilbertSum.begin() + h);

        // Hilbert transform of the current frame; its first half completes the span.
        Multiply(x, window.data(), work.data(), kFrameSize);
        hilbert->HilbertImag(work.data(), hilbertImag.data());
        for (int32_t i = 0; i < h; ++i) hilbertSum[h + i] += hilbertImag[i];
    }

    if (shift == 0) {
        std::fill(work.begin(), work.end(), 0.0f);
    } else {
        MultiplyByTable(hilbertSum.data(), sinTable.data(), TableIndex(p - h), work.data());
    }
    for (int32_t i = 0; i < kFrameSize; i += 4)
        StoreFloat4(frameOut.data() + i, LoadFloat4(modulatedHistory.data() + i) - LoadFloat4(work.data() + i));

    // Carry the second half into the next frame's first half.
    std::copy(hilbertImag.begin() + h, hilbertImag.end(), hilbertSum.begin());
    std::copy(x + h, x + kFrameSize, inputHistory.begin());
    std::copy(modulated.begin() + h, modulated.end(), modulatedHistory.begin());

    oscPos = (p + kFrameSize) % tableLength;
}

}  // namespace orlune
