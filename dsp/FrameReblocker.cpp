#include "dsp/FrameReblocker.h"

#include <algorithm>
#include <cmath>

namespace orlune {

void FrameReblocker::InitFrames(int32_t frameLength, int32_t advance, int32_t blockSize) {
    frameLength_ = frameLength;
    advance_ = advance;
    maxBlock = std::max(frameLength, blockSize);
    frameIn.assign(static_cast<size_t>(frameLength), 0.0f);
    frameOut.assign(static_cast<size_t>(frameLength), 0.0f);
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

void FrameReblocker::RestartFrames() {
    inputRing.Clear();
    outputRing.Clear();
    readPos = inputRing.writeIndex;
    outputRing.writeIndex = inputRing.writeIndex;
}

bool FrameReblocker::IsSilent(const float* x, int32_t n) {
    float peak = 0.0f;
    for (int32_t k = 0; k < n; ++k) peak = std::max(peak, std::fabs(x[k]));
    return peak < kSilentPeak;
}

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
    outputRing.CopyOut((L - maxBlock + w0) % L, out.data(), nFrames);
}

}  // namespace orlune
