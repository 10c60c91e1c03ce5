/*
 * Renders one mono source to both ears by filling a single input ring and letting two HRTFEar
 * objects, ear 0 for the left output and ear 1 for the right, read from it. Run and
 * ProcessAddScaled split a call into pieces of at most the ring's MaxBlock frames. Each piece is
 * written to the ring, then both ears render it. The setters and Reset forward to both ears.
 */
#include "spatial/HRTFPairIIR.h"

#include <algorithm>

namespace orlune {

HRTFPairIIR::HRTFPairIIR(HRTFDatabase* db, const Point3& p, int32_t block, float w)
    : input(db, block), ears{HRTFEar(db, p, HRTFDatabase::kLeftEar, w), HRTFEar(db, p, HRTFDatabase::kRightEar, w)} {}

void HRTFPairIIR::Reset() {
    input.Clear();
    ears[0].Reset();
    ears[1].Reset();
}

void HRTFPairIIR::SetPosition(const Point3& p) {
    ears[0].SetPosition(p);
    ears[1].SetPosition(p);
}

void HRTFPairIIR::SetDistanceWeight(float w) {
    ears[0].SetDistanceWeight(w);
    ears[1].SetDistanceWeight(w);
}

void HRTFPairIIR::Run(const float* in, float* left, float* right, int32_t nFrames, bool add) {
    const int32_t maxBlock = input.MaxBlock();
    for (int32_t done = 0; done < nFrames; done += maxBlock) {
        // Pieces never exceed the ring's capacity: with maxBlock 256 and nFrames 600, the pieces
        // are 256, 256 and 88.
        const int32_t n = std::min(maxBlock, nFrames - done);
        // The piece goes into the ring before RenderEars writes, so an input that is also left or
        // right is read before it is overwritten.
        input.Write(in + done, n);
        RenderEars(left + done, right + done, n, add);
    }
}

void HRTFPairIIR::ProcessAddScaled(const float* in, float gain, float* left, float* right, int32_t nFrames) {
    const int32_t maxBlock = input.MaxBlock();
    for (int32_t done = 0; done < nFrames; done += maxBlock) {
        const int32_t n = std::min(maxBlock, nFrames - done);
        input.WriteScaled(in + done, gain, n);
        RenderEars(left + done, right + done, n, true);
    }
}

void HRTFPairIIR::RenderEars(float* left, float* right, int32_t n, bool add) {
    // Both ears read the same ring contents.
    ears[0].Render(input, n, left, add);
    ears[1].Render(input, n, right, add);
}

}  // namespace orlune
