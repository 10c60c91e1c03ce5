/*
 * Writes each piece of input into the source's ring, then has the one ear render those samples
 * into out, overwriting it; Reset silences the ring and the ear together.
 */
#include "spatial/HRTFIIR.h"

#include <algorithm>
#include <cassert>

namespace orlune {

HRTFIIR::HRTFIIR(HRTFDatabase* db, const Point3& p, int32_t block, int32_t whichEar, float w)
    : input(db, block), ear(db, p, whichEar, w) {}

void HRTFIIR::Reset() {
    input.Clear();
    ear.Reset();
}

void HRTFIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t maxBlock = input.MaxBlock();
    assert(nFrames <= maxBlock);
    // Each piece is written before it is rendered, because the ear reads the samples last written.
    // With maxBlock 256 and 600 frames, the pieces are 256, 256 and 88.
    for (int32_t done = 0; done < nFrames; done += maxBlock) {
        const int32_t n = std::min(maxBlock, nFrames - done);
        input.Write(in.data() + done, n);
        ear.Render(input, n, out.data() + done, false);
    }
}

}  // namespace orlune
