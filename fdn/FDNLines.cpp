/*
 * Builds and repositions the rings of a feedback delay network. The constructor sizes one ring per
 * line from its delay, the block bound and the margin; SetDelays resizes them keeping recent
 * samples. Both then call PlaceTaps, which ends in PlaceInputTaps, so every delay or pre-delay
 * change leaves the tap positions, the input ring and the contiguous run consistent. The file also
 * holds the process-wide choice of eight-lane kernels, the damping coefficients and a batched
 * write of the input.
 */
#include "fdn/FDNLines.h"

#include <algorithm>
#include <cstring>

#include "dsp/ProcessorTier.h"
#include "fdn/FDNFrame.h"

namespace orlune {

// Set once at load from the widest tier the processor runs, and shared by every network.
bool FDNLines::wideLanes_ = ProcessorTier::Widest() >= ProcessorTier::kAvx2;

bool FDNLines::SelectTier(int32_t tier) {
    // A tier this processor cannot run leaves the current choice unchanged.
    if (!ProcessorTier::Runs(tier)) return false;
    wideLanes_ = tier >= ProcessorTier::kAvx2;
    return true;
}

FDNLines::FDNLines(const Int32Array& delays, int32_t maxBlock, int32_t lineMargin)
    : delays(delays), maxBlock(maxBlock), lineMargin(lineMargin) {
    assert(DelaysValid(delays) && maxBlock >= 0);
    const size_t n = delays.size();
    lines.reserve(n);
    for (size_t i = 0; i < n; ++i) lines.emplace_back(fdn::LineLength(delays[i], maxBlock, lineMargin));
    readPos.resize(n);
    inputReadPos.resize(n);
    dampState.assign(n, 0.0f);
    dampA.assign(n, 0.0f);
    dampB.assign(n, 0.0f);
    PlaceTaps();
}

void FDNLines::SetDelays(const Int32Array& newDelays) {
    assert(newDelays.size() == lines.size() && DelaysValid(newDelays));
    delays = newDelays;
    for (size_t i = 0; i < lines.size(); ++i) lines[i].ResizeKeepingRecent(fdn::LineLength(delays[i], maxBlock, lineMargin));
    PlaceTaps();
}

void FDNLines::SetInputDelays(const Int32Array& preDelays) {
    inputDelays = preDelays;
    PlaceInputTaps();
}

// Puts every line's read position delay_i behind its write position, then places the
// input taps.
void FDNLines::PlaceTaps() {
    shortestDelay = delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end());
    lineMasks.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The subtraction may go negative and the mask wraps it: writeIndex 3, delay 10 and mask
        // 15 give (3 - 10) & 15 = 9.
        readPos[i] = (lines[i].writeIndex - delays[i]) & lines[i].mask;
        lineMasks[i] = lines[i].mask;
    }
    PlaceInputTaps();
}

// Sizes the input ring for the longest way into a line and puts input read position i
// (pre-delay_i +) delay_i behind the input's write position.
void FDNLines::PlaceInputTaps() {
    // Lines past the end of inputDelays count a pre-delay of 0, so an empty list (before any
    // SetInputDelays) gives plain delay_i.
    const auto total = [this](size_t i) { return delays[i] + (i < inputDelays.size() ? inputDelays[i] : 0); };
    int32_t largest = 0;
    for (size_t i = 0; i < lines.size(); ++i) largest = std::max(largest, total(i));
    // Resized before the read positions are taken, since the new length can change the mask they
    // wrap with.
    input.ResizeKeepingRecent(fdn::InputLength(largest, maxBlock));
    for (size_t i = 0; i < lines.size(); ++i) inputReadPos[i] = (input.writeIndex - total(i)) & input.mask;
    // Every position may have moved, so the countdown Advance keeps is found again.
    run = FindRun();
}

void FDNLines::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    assert(a.size() == lines.size() && b.size() == lines.size());  // the damping reads one per line
    dampA = a;
    dampB = b;
}

void FDNLines::Clear() {
    input.Clear();
    for (BufferCircular<float>& line : lines) line.Clear();
    std::fill(dampState.begin(), dampState.end(), 0.0f);
}


// Reads four consecutive coefficients and states, so first + 3 must be a valid line.
void FDNLines::DampGroup4(int32_t first, Float4 rows[4]) {
    const size_t k = Index(first);
    const Float4 a = LoadFloat4(dampA.data() + k);
    const Float4 b = LoadFloat4(dampB.data() + k);
    Float4 y = LoadFloat4(dampState.data() + k);
    DampSteps4(a, b, y, rows);
    StoreFloat4(dampState.data() + k, y);
}

}  // namespace orlune

namespace orlune {

void FDNLines::WriteInputRun(const float* x, float scale, int32_t count) {
    float* ring = input.samples.data();
    // Fast path when the run stays short of the ring's end. Otherwise each sample wraps with the
    // mask: length 16, writeIndex 14 and count 4 write slots 14, 15, 0, 1. The write index is not
    // moved here; Advance does that.
    if (input.writeIndex + count <= input.length) {
        float* dst = ring + input.writeIndex;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) StoreFloat4(dst + k, LoadFloat4(x + k) * scale);
        for (; k < count; ++k) dst[k] = x[k] * scale;
        return;
    }
    for (int32_t k = 0; k < count; ++k) ring[(input.writeIndex + k) & input.mask] = x[k] * scale;
}

}  // namespace orlune
