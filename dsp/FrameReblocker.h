#pragma once
// Base of the blocks that work on whole frames of a fixed length: re-blocks a stream of
// blocks of any length into frames, and the frames' output back into blocks.
//
// Each block enters `inputRing`; every whole frame of unread input (from `readPos` on) is
// copied into `frameIn` and handed to ProcessFrame, which leaves `advance` new output
// samples at the start of `frameOut`; they enter `outputRing` and `readPos` moves on by
// `advance`. A block's output is read maxBlock samples behind its input, so the latency is
// exactly maxBlock (at least the frame length) whatever the block lengths. The frames lie
// on a timeline: a restart (ResetAt) places them where a stream played from position 0 has
// them. Process takes 1 <= nFrames <= maxBlock and may run in place. Everything is
// allocated by InitFrames.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class FrameReblocker : public IIRFilter {
public:
    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) final;
    // As new: ResetAt(0).
    void Reset() final;
    // As new, but with the frames, and whatever else runs with the samples since (an
    // oscillator), where a stream played from position 0 has them when its next input
    // sample stands at samplePos after silence: a stream started there sounds as the same
    // stretch played through from 0 (or from before samplePos, when it lies before 0).
    virtual void ResetAt(double samplePos) = 0;

    int32_t maxBlock = 0;
    BufferCircular<float> inputRing;
    BufferCircular<float> outputRing;
    int32_t readPos = 0;
    SampleBlock frameIn, frameOut;

protected:
    // maxBlock = max(frameLength, blockSize); both rings of 2 · maxBlock samples, cleared,
    // and the read position at their start.
    void InitFrames(int32_t frameLength, int32_t advance, int32_t blockSize);
    // Turns frameIn into `advance` samples at the start of frameOut.
    virtual void ProcessFrame() = 0;
    // Empties both rings and restarts the frames on a timeline whose next input sample
    // stands at samplePos: frames start on whole multiples of `advance` from position 0,
    // and those that already hold that sample are under way, on silence before it, as in a
    // stream that had played silence up to there (from 0 on: a stream played from 0 has no
    // frame before it, so a position at or past 0 gets none). What comes out afterwards
    // depends only on what goes in afterwards and on samplePos, whatever the block played
    // before. The latency stays maxBlock. Returns how many samples of that silence lie
    // ahead of the next input sample (less than the frame length).
    int32_t RestartFramesAt(double samplePos);
    // Periodic Hann window of `length` samples, 0.5 - 0.5 cos(2 pi k / length).
    static SampleBlock HannWindow(int32_t length);

    // Frames whose input stays below this (-200 dBFS) are not transformed: in a transform
    // of such a frame the bins that nearly cancel fall below the smallest normal float,
    // and a decayed tail (the plug-in keeps its send at +-1e-18) would then cost
    // subnormal arithmetic in every frame. Nothing that loud is audible.
    static constexpr float kSilentPeak = 1e-10f;
    // True when every |x[k]|, k < n, is below kSilentPeak.
    static bool IsSilent(const float* x, int32_t n);
    // out[i] = a[i] * b[i], n a multiple of 4 (out may be a or b).
    static void Multiply(const float* a, const float* b, float* out, int32_t n);
    // The largest |x[k]|, k < n (0 for n = 0; NaNs are passed over).
    static float Peak(const float* x, int32_t n);

private:
    int32_t frameLength_ = 0;
    int32_t advance_ = 0;
};

}  // namespace orlune
