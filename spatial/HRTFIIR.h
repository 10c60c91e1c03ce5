#pragma once
// Renders one mono source for one ear (HRTFEar) as a processing block: delays the input
// by the ear's interaural delay for the source's direction, convolves it with that
// direction's response weighted for distance, and carries the convolution tails into the
// following blocks. A change of direction (source moved or head turned) or of weight
// cross-fades from the old to the new response over one block; a change of delay glides
// linearly over one block. Both ears of one source can share their input through
// HRTFPairIIR, which gives the same output.
//
// Process writes (does not add) nFrames samples; blocks of any size give the same signal
// (to within rounding: see HRTFEar).
// Blocks longer than the maxBlock given at construction are rendered in pieces (callers
// are expected to split them; debug builds assert). In and out may be the same block.
// The data set is shared, not owned, and must outlive every Process (the destructor does
// not touch it); its orientation, ITD scale, hemisphere flag and mode are read at every
// block. Nothing is allocated after construction. Neither copied nor moved.

#include <cstdint>

#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFEar.h"
#include "spatial/HRTFInputRing.h"
#include "spatial/Point3.h"

namespace orlune {

class HRTFIIR : public IIRFilter {
public:
    // position: any non-zero vector towards the source; ear 0 left, 1 right; weight: the
    // distance weight of HRTFDatabase::Convolve (1 = far field without attenuation).
    HRTFIIR(HRTFDatabase* database, const Point3& position, int32_t maxBlock, int32_t ear, float weight);
    HRTFIIR(const HRTFIIR&) = delete;
    HRTFIIR& operator=(const HRTFIIR&) = delete;

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Silences the delay line and the pending tails; the next block starts at the position,
    // head orientation and weight then current without a transition, as a new renderer would.
    void Reset() override;

    // Takes effect in the next block; an equal position changes nothing.
    void SetPosition(const Point3& p) { ear.SetPosition(p); }
    void SetDistanceWeight(float w) { ear.SetDistanceWeight(w); }

    int32_t Direction() const { return ear.Direction(); }
    int32_t Delay() const { return ear.Delay(); }
    int32_t MaxBlock() const { return input.MaxBlock(); }

private:
    HRTFInputRing input;
    HRTFEar ear;
};

}  // namespace orlune
