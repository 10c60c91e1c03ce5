/*
 * Re-blocks the stream as its header sets out: InitFrames sizes the frames and rings, Process
 * writes each block in and runs ProcessFrame on every complete frame, and RestartFramesAt realigns
 * the rings to the frame grid. Peak, IsSilent and Multiply serve subclasses' frame code.
 */
#include "dsp/FrameReblocker.h"

#include <algorithm>
#include <cmath>

#include "dsp/Float4.h"
#include "dsp/TimelinePhase.h"

namespace orlune {

void FrameReblocker::InitFrames(int32_t frameLength, int32_t advance, int32_t blockSize) {
    frameLength_ = frameLength;
    advance_ = advance;
    maxBlock = std::max(frameLength, blockSize);
    frameIn.assign(static_cast<size_t>(frameLength), 0.0f);
    frameOut.assign(static_cast<size_t>(frameLength), 0.0f);
    // Twice maxBlock: unread input of less than one frame plus a block of at most maxBlock stays
    // below L, so the unread count Process takes modulo L never wraps.
    inputRing = BufferCircular<float>(2 * maxBlock);
    outputRing = BufferCircular<float>(2 * maxBlock);
    readPos = 0;
}

SampleBlock FrameReblocker::HannWindow(int32_t length) {
    constexpr double kTwoPi = 2.0 * 3.141592653589793;
    SampleBlock w(static_cast<size_t>(length));
    const double step = kTwoPi / length;
    for (int32_t k = 0; k < length; ++k) w[k] = static_cast<float>(0.5 - 0.5 * std::cos(step * k));
    return w;
}

void FrameReblocker::Reset() { ResetAt(0.0); }

int32_t FrameReblocker::RestartFramesAt(double samplePos) {
    inputRing.Clear();
    outputRing.Clear();
    // The earliest frame under way starts frameLength - advance before the grid point at or
    // before the position (frameLength is a whole number of advances).
    const double whole = std::isfinite(samplePos) ? std::floor(samplePos) : 0.0;
    auto lead = static_cast<double>(TimelinePhase::PositionModulo(whole, advance_) + (frameLength_ - advance_));
    // For example, with frame 1024, advance 256 and position 5000, the grid point is 4864 and the
    // lead is 136 + 768 = 904. At position 100 the lead is cut to 100, since nothing lies before
    // 0.
    if (whole >= 0.0) lead = std::min(lead, whole);
    const auto behind = static_cast<int32_t>(lead);
    // Both rings' positions stand for the same moment: the next frame's start.
    const int32_t L = inputRing.length;
    // behind < frameLength <= maxBlock < L, so adding L keeps the index non-negative.
    readPos = (inputRing.writeIndex - behind + L) % L;
    outputRing.writeIndex = readPos;
    return behind;
}

float FrameReblocker::Peak(const float* x, int32_t n) {
    // Four running maxima of four lanes; a NaN never replaces a number (as in std::max).
    __m128 m[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        for (int32_t j = 0; j < 4; ++j) m[j] = _mm_max_ps((__m128)AbsFloat4(LoadFloat4(x + k + 4 * j)), m[j]);
    }
    const __m128 a = _mm_max_ps(_mm_max_ps(m[0], m[1]), _mm_max_ps(m[2], m[3]));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, a);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    // This loop also covers every sample when n < 16; std::max keeps peak when fabs gives a NaN.
    for (; k < n; ++k) peak = std::max(peak, std::fabs(x[k]));
    return peak;
}

void FrameReblocker::Multiply(const float* a, const float* b, float* out, int32_t n) {
    // No scalar tail: n must be a multiple of 4.
    for (int32_t i = 0; i < n; i += 4) StoreFloat4(out + i, LoadFloat4(a + i) * LoadFloat4(b + i));
}

bool FrameReblocker::IsSilent(const float* x, int32_t n) { return Peak(x, n) < kSilentPeak; }

void FrameReblocker::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t L = inputRing.length;
    const int32_t w0 = inputRing.writeIndex;
    inputRing.Write(in, nFrames);
    while ((L - readPos + inputRing.writeIndex) % L >= frameLength_) {
        inputRing.CopyOut(readPos, frameIn.data(), frameLength_);
        ProcessFrame();
        outputRing.Write(frameOut, advance_);
        readPos = (readPos + advance_) % L;
    }
    // Output lags input by maxBlock: with maxBlock 1024, L 2048 and w0 100, the read starts at
    // 1124 and wraps at the end.
    outputRing.CopyOut((L - maxBlock + w0) % L, out.data(), nFrames);
}

}  // namespace orlune
