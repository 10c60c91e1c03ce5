#include "dsp/FrameReblocker.h"

#include <algorithm>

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
