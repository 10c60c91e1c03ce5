#pragma once
// APLoopIIR with a pitch shifter and a frequency shifter summed at the head of its return
// path and a fixed band-pass at its end, so every repetition in the tail is transposed
// (or moved in frequency) once more than the one before. The feedback is read exactly
// maxBlock samples back whatever the block length: y[t] = x[t] + chain(y[t - maxBlock]).
// maxBlock is thus the loop's period, not a limit on the caller's blocks: a longer block
// runs in pieces of at most maxBlock, and the output is the same however the input is cut.
//
// One pass around the loop takes maxBlock plus the latency of the shifter path
// (max(4096, maxBlock) through the pitch shifter, max(1024, maxBlock) + 512 through the
// frequency shifter) plus the modulated delay and the allpasses. Amplitude and delay
// modulation run at 3 Hz. The two shifters' copies of a pass add up, so a pass can return
// more than entered it; while the pitch shifter sounds the damping takes at least that
// away (kPassCeilingDb) whatever the decay asked, so the loop never grows. The loop owns
// both shifters; the summing block and the band-pass are owned through the stage list. A later Init rebuilds everything, the
// shifters included, keeping their ratio and shift. Process: nFrames >= 1, `in` and `out`
// different blocks of at least nFrames samples. Setters allocate nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/APLoopIIR.h"
#include "dsp/IIRFilterBiquad.h"
#include "dsp/IIRParallelSum.h"
#include "dsp/PitchShiftSB.h"
#include "dsp/PitchShiftSOLA.h"

namespace orlune {

class APLoopShifterIIR : public APLoopIIR {
public:
    static constexpr int32_t kModulationRate = 3;
    // The most one pass keeps through the damping while the pitch shifter sounds, in dB.
    // Both shifters' copies of a pass can land on one frequency and give back more than
    // entered: a steady tone there gains up to +3.8 dB in one undamped pass over the
    // amplitude modulator's period (tones from 20 Hz to the Nyquist frequency, 5 m room,
    // 16000 and 48000 Hz, every shift and slide; the worst at 16000 Hz, -11.6 semitones,
    // slide -45 Hz, 91 Hz). A copy meets the other on one frequency only once, so the
    // loop's tail loses more than that: at the slowest of about 7600 settings it still
    // falls by 1.5 dB per pass beyond what the copies give back, the margin a test holds
    // to 1 dB. The frequency shifter alone (the pitch shifter silent) gives back at most
    // -2.6 dB and needs no ceiling. Every factory program's loop loses more per pass
    // (3.82 dB and more, 8000 to 192000 Hz) and is designed as asked.
    static constexpr double kPassCeilingDb = -3.8;

    APLoopShifterIIR(const std::vector<int32_t>& delays, float dbLow, float dbHigh, float allpassGain, float semitones,
                     float maxSemitones, int32_t slideHz, float pitchRatio, int32_t maxBlock, int32_t sampleRate);
    ~APLoopShifterIIR() override;

    using APLoopIIR::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;

    void Init(const std::vector<int32_t>& newDelays, float newDbLow, float newDbHigh, float newAllpassGain,
              int32_t newAmRate, int32_t newModRate, float newSemitones, float maxSemitones, int32_t newMaxBlock,
              int32_t newSampleRate) override;
    void BuildChain() override;
    void DeleteStages() override;
    // The modulators' tables from the position, as in APLoopIIR, and both shifters
    // restarted (ResetAt) with their frames and the frequency shifter's oscillator where a
    // stream played from position 0 has them there. What the shifters held is dropped: it
    // is meant for a loop just reset or built, as a stream starts.
    void SetModPhase(double samplePos) override;

    // A new ratio restarts the pitch shifter's phase tracking; an equal one (or NaN) does nothing.
    void SetPitchRatio(float ratio);
    // A new shift is taken up frame by frame by the frequency shifter; an equal one does nothing.
    void SetPitchSlide(int32_t hz);

    std::unique_ptr<PitchShiftSB> frequencyShifter;
    std::unique_ptr<PitchShiftSOLA> pitchShifter;
    IIRParallelSum* shifterSum = nullptr;  // view into the stage list
    IIRFilterBiquad* bandPass = nullptr;   // view into the stage list

private:
    void CreateShifterStages(int32_t slideHz, float pitchRatio);
    // The damping's ceiling for the current ratio (none while the pitch shifter is silent:
    // the frequency shifter alone gains nothing), and the damping designed under it.
    void UpdatePassCeiling();
    // One piece of at most maxBlock samples around the loop.
    void RunPiece(const SampleBlock& in, SampleBlock& out, int32_t nFrames);

    SampleBlock pieceIn, pieceOut;  // maxBlock each: a longer block's pieces
};

}  // namespace orlune
