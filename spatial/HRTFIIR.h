#pragma once
// Renders one mono source for one ear: delays the input by the ear's interaural delay for
// the source's direction, convolves it with that direction's response weighted for
// distance, and overlap-adds the convolution tails into the following blocks. A change of
// direction (source moved or head turned) or of weight cross-fades from the old to the
// new response over one block; a change of delay glides linearly over one block.
//
// Process writes (does not add) nFrames samples; blocks of any size give the same signal.
// Blocks longer than the maxBlock given at construction are rendered in pieces (callers
// are expected to split them; debug builds assert). In and out may be the same block.
// The data set is shared, not owned, and must outlive the renderer; its orientation,
// ITD scale, hemisphere flag and mode are read at every block. Nothing is allocated after
// construction.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/BufferCircularInterp.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/Point3.h"
#include "spatial/Quaternion.h"

namespace orlune {

class HRTFIIR : public IIRFilter {
public:
    // position: any non-zero vector towards the source; ear 0 left, 1 right; weight: the
    // distance weight of HRTFDatabase::Convolve (1 = far field without attenuation).
    HRTFIIR(HRTFDatabase* database, const Point3& position, int32_t maxBlock, int32_t ear, float weight);

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Silences the delay line and the pending tails; position, direction, weight and
    // delay stay, so the next block is not a transition.
    void Reset() override;

    // Takes effect in the next block; an equal position changes nothing.
    void SetPosition(const Point3& p);
    void SetDistanceWeight(float w) { weight = w; }

    int32_t Direction() const { return direction; }
    int32_t Delay() const { return delay; }
    int32_t MaxBlock() const { return maxBlock; }

private:
    void ProcessPiece(const float* in, float* out, int32_t n);

    int32_t maxBlock;
    int32_t ear;
    Point3 position;
    Point3 previousPosition;
    int32_t direction;
    int32_t previousDirection;
    float weight;
    float previousWeight;
    int32_t delay;
    int32_t previousDelay;
    int32_t taps;
    int32_t maxDelayTaps;
    int32_t convLength;
    BufferCircular<float> outputRing;
    SampleBlock fadeBlock;
    SampleBlock convBlock;
    SampleBlock convBlockNew;
    BufferCircularInterp<float> inputRing;
    SampleBlock delayedBlock;
    Quaternion orientation;
    HRTFDatabase* database;
};

}  // namespace orlune
