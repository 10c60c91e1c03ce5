#pragma once
// Phase-vocoder pitch shifter: transposes a mono signal by a frequency ratio.
//
// 4096-sample Hann frames every 512 samples go through a real DFT (RealFFT, which rounds as
// the kissfft library does: the phase unwrap turns any other rounding into a
// different waveform); every bin's magnitude moves to the bin nearest its index times the
// ratio, its measured phase advance is multiplied by the ratio, and the frame is
// resynthesised, windowed again and overlap-added. The output lags the input by exactly
// maxBlock = max(4096, blockSize) samples, whatever the block lengths. With the ratio
// within 0.01 of 1 the output is silent. Process takes 1 <= nFrames <= maxBlock and may
// run in place. Everything, the transform plans included, is allocated at construction;
// Process allocates nothing. To change the ratio while running use SetRatio.

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/FrameReblocker.h"
#include "dsp/RealFFT.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class PitchShiftSOLA : public FrameReblocker {
public:
    static constexpr int32_t kFrameSize = 4096;
    static constexpr int32_t kBinCount = kFrameSize / 2 + 1;
    static constexpr int32_t kAccumLength = 2 * kFrameSize;
    static constexpr int32_t kHopSize = 512;
    static constexpr int32_t kTableLength = 32768;

    // sampleRate is accepted for symmetry with the other blocks; the shifter does not need it.
    PitchShiftSOLA(float ratio, int32_t blockSize, int32_t sampleRate);

    // As new: clears rings, accumulator and phases; the frames stand where a stream played
    // from position 0 has them at samplePos, those under way at samplePos on silence
    // before it. The latency is unchanged.
    void ResetAt(double samplePos) override;

    // New ratio; restarts the phase tracking (both phase vectors zeroed) but keeps the
    // rings and accumulator, so the output continues without a gap.
    void SetRatio(float newRatio);

    bool muteNearUnity = true;
    float ratio = 1.0f;
    SampleBlock window;
    float outputGain = 0.0f;
    float phaseStep = 0.0f;
    SampleBlock frame;
    SampleBlock accum;
    int32_t accumPos = 0;
    SampleBlock magnitude, synthMagnitude, synthFrequency, phaseAdvance, lastPhase, sumPhase;
    SampleBlock binRe, binIm;        // the spectrum, kBinCount values each
    SampleBlock expectedAdvance;     // per bin, fixed at construction
    SampleBlock synthesisWindow;     // window times outputGain, fixed at construction
    Int32Array targetBin;            // where each bin moves at targetRatio (-1: dropped)
    Int32Array sourceBegin, sourceEnd;  // the bins that move to each bin
    bool sourcesContiguous = true;
    float targetRatio = 0.0f;
    std::array<float, kFrameSize / kHopSize> hopPeaks{};  // peak of each hop of frameIn
    bool hopPeaksPrimed = false;
    std::unique_ptr<RealFFT> dft;
    SampleBlock sinTable, cosTable;

private:
    void Init(float newRatio, int32_t blockSize, int32_t sampleRate);
    void ProcessFrame() override;
    bool FrameIsSilent();
    void PlanShift();
    void AnalyseBins();
    void ShiftBins();
    void SynthesiseBins();
};

}  // namespace orlune
