#pragma once
// One ear's rendering of one source, read from the source's input ring: the input delayed
// by the ear's interaural delay for the source's direction, convolved with that
// direction's response weighted for distance, the convolution tail carried into the
// following blocks. A change of direction (source moved or head turned) or of weight
// cross-fades from the old to the new response over one block; a change of delay glides
// linearly over one block. For a still source, out[t] = sum over k of h[k] in[t - delay - k],
// continued seamlessly across blocks of any size: once the last Taps() - 1 samples were
// rendered with the same response and delay, each output is that one sum read straight
// from the ring (no tail is carried); across a change, the tail carries what the earlier
// samples leave to the next outputs. The two forms round alike to within a few units in
// the last place of the sums, not bit for bit.
//
// The renderers (HRTFIIR, HRTFPairIIR) own the ring and write each block into it before
// their ears render it. The data set is shared, not owned, and must outlive every Render;
// its orientation, ITD scale, hemisphere flag and mode are read at every block, its work
// blocks used while rendering. Holds the carried tail (Taps() - 1 samples) and a copy of a
// weighted response (Taps()); Render allocates nothing.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "dsp/SampleBlock.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFInputRing.h"
#include "spatial/Point3.h"
#include "spatial/Quaternion.h"

namespace orlune {

class HRTFEar {
public:
    // position: any non-zero vector towards the source; ear 0 left, 1 right; weight: the
    // distance weight of HRTFDatabase::Convolve (1 = far field without attenuation).
    HRTFEar(HRTFDatabase* database, const Point3& position, int32_t ear, float weight);

    // Takes effect in the next block; an equal position changes nothing.
    void SetPosition(const Point3& p);
    void SetDistanceWeight(float w) { weight = w; }
    // Whether a still source's blocks may be read straight from the ring (the default), or
    // always go through the carried tail, whose sums round as they always did: for an
    // output that feeds a network whose decisions (a pitch shifter's splice points) turn the
    // smallest difference into another path.
    void SetRingReads(bool on) { ringReads = on; }
    // Whether every sum takes ShortConvolution's fused products (RunFused, RunAddFused,
    // RunAddMany): within a few units in the last place of the plain sums, about a third
    // less work with AVX-512F. For outputs heard as they are, not fed back; off by default.
    void SetFusedSums(bool on) { fusedSums = on; }

    // Renders the n samples last written into `input` (n at most the ring's block and the
    // data set's work block) into out[0 .. n-1]: written, or added to what out holds when
    // `add` (the same sum as rendering into a block and adding that).
    // Inline, so that the common block (read from the ring as the last one was) costs no
    // more than its convolution.
    void Render(const HRTFInputRing& input, int32_t n, float* out, bool add) {
        assert(n >= 1 && n <= input.MaxBlock() && n <= database->WorkBlock());
        if (StillAsBefore()) {
            RenderFromRing(input, stillResponse, previousTaps, n, out, add);
            stillRun = std::min(stillRun + n, taps);
            return;
        }
        RenderMoved(input, n, out, add);
    }
    // Render with add for ears[0], ears[1], ... in turn, all reading `input` (the same bits):
    // the blocks that ears with fused sums read straight from the ring go through
    // ShortConvolution::RunAddMany, a run of them in one pass over out.
    static void RenderAll(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out);

    // What RenderAll keeps between blocks for one set of ears on one ring, so that while
    // every ear of the set is read from the ring as before, their blocks take one sum: the
    // ears' responses, each shifted by its delay beyond the smallest, added into one
    // response (in sixteen-tap pieces, the last padded with zeros), convolved once with the
    // ring read at the smallest delay, its total added to the output once. Used where that
    // is fewer pieces than ears; within a few units in the last place of the ears' own
    // sums. Holds the summed response and a block's copy, sized when made for the largest
    // delays the data set allows; used by one set only. The owner clears it when it moves,
    // re-weights, resets or reconfigures an ear of the set (the data set's head, revision
    // and hemisphere flag it watches itself).
    class StillSum {
    public:
        StillSum(const HRTFDatabase& database, int32_t maxBlock);
        // Forgets the summed response (made again once every ear is still).
        void Clear() { pieces = 0, declined = false; }
        // Whether the last block of the set went through the summed response.
        bool InForce() const { return pieces > 0 && used; }

    private:
        friend class HRTFEar;
        SampleBlock response;  // pieces x 16 taps
        SampleBlock copy;      // a block wrapped around the ring's end, with the samples before it
        int32_t delay = 0;     // the smallest delay of the set
        int32_t pieces = 0;    // 0: not in force
        bool declined = false;  // the still set's sum would not have been fewer pieces
        bool used = false;
        // The data set's head, revision and hemisphere flag when the sum was made (or
        // declined): while these stand and no ear moved, every ear is still as it was.
        Quaternion orientation;
        uint32_t revision = 0;
        bool hemisphere = false;
    };
    // RenderAll, the still blocks through `sum` where it serves them.
    static void RenderAll(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out,
                          StillSum& sum);
    // Drops the carried tail. The next block starts at the position, head orientation and
    // weight then current, without a transition, as a new ear there would.
    void Reset();

    int32_t Direction() const { return direction; }
    int32_t Delay() const { return delay; }

private:
    // Whether this block is read from the ring as the last one was, nothing having changed.
    bool StillAsBefore() const {
        return stillResponse && ringReads && !settle && weight == previousWeight && database->orientation == orientation &&
               position == previousPosition && database->Revision() == stillRevision &&
               database->hemisphereITD == stillHemisphere;
    }
    // For such a block: its samples (x[-(L - 1) .. n - 1] readable), in place or, where they
    // wrap around the ring's end, copied into the data set's work block (then `copied`,
    // valid until the next copy), with the response and L; the block counted as rendered.
    // Null, with nothing changed, for any other block (Render then renders it).
    // `known`: the caller knows the ear is still as before (the check is skipped).
    const float* StillBlock(const HRTFInputRing& input, int32_t n, const float** h, int32_t* L, bool* copied,
                            bool known = false);
    // RenderAll's pass; `still`: every ear is known to be still as before.
    static void RenderEach(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out, bool still);
    // Whether this ear is still as it was when a sum in force was made (the data set's
    // part checked once for the set): StillAsBefore without looking at the data set.
    bool StillAsWhenSummed() const {
        return ringReads && fusedSums && !settle && weight == previousWeight && position == previousPosition;
    }
    // Renders the block of every ear through `sum` when all are still alike and the sum
    // is fewer pieces than ears (making it if not in force); false, nothing rendered, else.
    static bool RenderSummed(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out,
                             StillSum& sum);
    // Makes the summed response of still ears sharing L taps; false where it would not serve.
    static bool MakeSum(const HRTFEar* ears, size_t count, int32_t L, StillSum& sum);
    // Render for any other block: the direction looked up again, gliding from the last.
    void RenderMoved(const HRTFInputRing& input, int32_t n, float* out, bool add);
    // Every output the whole sum over the block and the samples before it in the ring.
    void RenderFromRing(const HRTFInputRing& input, const float* h, int32_t L, int32_t n, float* out, bool add);
    // ShortConvolution's Run (or RunAdd when `add`), fused or not as set.
    void Convolve(const float* x, const float* h, int32_t L, float* y, int32_t count, bool add) const;
    // The carried tail, formed from the ring: what the L - 1 samples before the block of n
    // leave to the next outputs at the previous delay and response.
    void FormTail(const HRTFInputRing& input, int32_t L, int32_t n);
    // Steady block: one convolution of x (the delayed block) with h, handed out by Emit.
    void RenderSteady(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add);
    // The same for a block read in place (x[0 .. n-1], nothing before or after it): the
    // outputs that need neither the carried tail nor the zeros around the block go straight
    // into out, the few at either end through the work blocks. Same sums, same rounding.
    void RenderSteadyInPlace(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add);
    // Hands out y[0 .. n-1] plus the carried tail, then carries y[n .. n + L - 2].
    void Emit(const float* y, int32_t L, int32_t n, float* out, bool add);
    // The carried tail after a block of n: what is left of it plus y[0 .. count-1].
    void Carry(const float* y, int32_t count, int32_t n);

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
    bool settle = false;  // set by Reset: the next block takes the current state at once
    int32_t previousTaps = 0;  // the data set's active taps in the last block
    // Samples rendered since the last change of response or delay (kept from overflowing):
    // from L - 1 on, a still source's block is read from the ring.
    int32_t stillRun = 0;
    bool ringReads = true;
    bool fusedSums = false;
    // After a block read from the ring: its response (a weighted one copied into
    // heldResponse), with the data set's revision and hemisphere flag then; else null. While none of these, the head and the source change, the next block is
    // read from the ring at once, without looking up delay and response again.
    const float* stillResponse = nullptr;
    uint32_t stillRevision = 0;
    bool stillHemisphere = false;
    SampleBlock heldResponse;  // Taps() samples
    bool tailHeld = true;  // the tail holds the carry (false after blocks read from the ring)
    SampleBlock tail;  // taps - 1 samples still to be added to the next outputs
    Quaternion orientation;
    HRTFDatabase* database;
};

}  // namespace orlune
