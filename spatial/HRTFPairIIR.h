#pragma once
// Renders one mono source for both ears: the output of an HRTFIIR with ear 0 and one with
// ear 1 built alike, bit for bit, from one input ring instead of two. Process writes both
// outputs; ProcessAdd adds them to what the outputs hold (the same sums as rendering into
// blocks and adding those), so the caller needs no blocks of its own.
//
// Blocks of 1 .. maxBlock frames (longer ones are rendered in pieces); the input may be
// one of the outputs (it is copied into the ring before either ear renders). The data set
// is shared, not owned, and must outlive every Process (the destructor does not touch it).
// Nothing is allocated after construction. Neither copied nor moved.

#include <cstdint>

#include "dsp/SampleBlock.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFEar.h"
#include "spatial/HRTFInputRing.h"
#include "spatial/Point3.h"

namespace orlune {

class HRTFPairIIR {
public:
    HRTFPairIIR(HRTFDatabase* database, const Point3& position, int32_t maxBlock, float weight);
    HRTFPairIIR(const HRTFPairIIR&) = delete;
    HRTFPairIIR& operator=(const HRTFPairIIR&) = delete;

    void Process(const float* in, float* left, float* right, int32_t nFrames) { Run(in, left, right, nFrames, false); }
    void ProcessAdd(const float* in, float* left, float* right, int32_t nFrames) { Run(in, left, right, nFrames, true); }
    // ProcessAdd on gain x in: the same bits as scaling the block first, without the copy.
    void ProcessAddScaled(const float* in, float gain, float* left, float* right, int32_t nFrames);
    // Silences the delay line and the pending tails of both ears; the next block starts at
    // the position, head orientation and weight then current without a transition.
    void Reset();

    // Both ears; take effect in the next block.
    void SetPosition(const Point3& p);
    void SetDistanceWeight(float w);
    // HRTFEar::SetRingReads for both ears.
    void SetRingReads(bool on) {
        ears[0].SetRingReads(on);
        ears[1].SetRingReads(on);
    }

    const HRTFEar& Ear(int32_t e) const { return ears[e == 0 ? 0 : 1]; }
    int32_t MaxBlock() const { return input.MaxBlock(); }

private:
    void Run(const float* in, float* left, float* right, int32_t nFrames, bool add);
    void RenderEars(float* left, float* right, int32_t n, bool add);

    HRTFInputRing input;
    HRTFEar ears[2];
};

}  // namespace orlune
