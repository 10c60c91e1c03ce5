#pragma once
// The recent input of one rendered source, which its ears read back at their interaural
// delays. Long enough for four blocks of maxBlock frames (up to 1024) and Taps() samples,
// so that a block and the samples before it seldom wrap around the ring's end, where the
// ears copy them out to convolve them, and for the largest delay the data set's ITD scale
// gives now (not the largest it could ever give): every ring of a data set is listed with
// it, and when its scale rises the data set grows them all at once, outside processing,
// keeping what they hold. A ring starts as long as the delays in force need.
// Reads give what a ring sized for the largest scale would give, bit for bit, also while
// the delay glides: positions are formed in that longer ring's coordinates (the glide's
// position sums round with the position) and read through the shorter ring's mask. Only a
// rise of the scale that outgrows the history kept so far reads zeros where that longer
// ring would still hold older input.
//
// Neither copied nor moved (the list holds its address). The list is shared between the
// data set and its rings, so either may be destroyed first. Write allocates nothing.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/BufferCircularInterp.h"
#include "dsp/Float4.h"

namespace orlune {

class HRTFDatabase;

class HRTFInputRing {
public:
    // The rings of one data set and the largest delay (samples) they must serve.
    class Registry {
    public:
        int32_t Capacity() const { return capacity_; }
        // Grows every ring that cannot serve `delay`; smaller values change nothing.
        void Require(int32_t delay);
        size_t Size() const { return rings_.size(); }

    private:
        friend class HRTFInputRing;
        void Add(HRTFInputRing* ring);
        void Remove(HRTFInputRing* ring);

        int32_t capacity_ = 0;
        uint64_t stamps_ = 0;
        std::vector<HRTFInputRing*> rings_;
    };

    HRTFInputRing(HRTFDatabase* database, int32_t maxBlock);
    ~HRTFInputRing();
    HRTFInputRing(const HRTFInputRing&) = delete;
    HRTFInputRing& operator=(const HRTFInputRing&) = delete;

    // Appends n (<= maxBlock) samples.
    void Write(const float* in, int32_t n) {
        ring_.CopyIn(ring_.writeIndex, in, n);
        ring_.writeIndex = (ring_.writeIndex + n) & ring_.mask;
        virtualWrite_ = (virtualWrite_ + n) & (virtualLength_ - 1);
        stamp_ = ++registry_->stamps_;
    }
    // Appends gain x in[0 .. n-1] (n <= maxBlock): the same samples as scaling a block and
    // writing that.
    void WriteScaled(const float* in, float gain, int32_t n) {
        const int32_t first = std::min(n, ring_.length - ring_.writeIndex);
        ScaleBlock(ring_.samples.data() + ring_.writeIndex, in, gain, first);
        ScaleBlock(ring_.samples.data(), in + first, gain, n - first);
        ring_.writeIndex = (ring_.writeIndex + n) & ring_.mask;
        virtualWrite_ = (virtualWrite_ + n) & (virtualLength_ - 1);
        stamp_ = ++registry_->stamps_;
    }
    // Silent and written from position 0 again, as a new ring: a glide's read positions,
    // which round with the write position, then round as in a new ring.
    void Clear() {
        ring_.Clear();
        ring_.writeIndex = 0;
        virtualWrite_ = 0;
        stamp_ = ++registry_->stamps_;
    }

    // The last n samples written, read `delay` samples back; or gliding linearly from
    // oldDelay to newDelay across the block (BufferCircularInterp mode 2).
    void ReadDelayed(float* out, int32_t n, int32_t delay) const { ring_.ReadDelayed(out, n, delay); }
    void ReadGliding(float* out, int32_t n, int32_t newDelay, int32_t oldDelay) const {
        if (newDelay == oldDelay) {
            ring_.ReadDelayed(out, n, newDelay);
        } else {
            ring_.ReadLinear(out, n, newDelay, oldDelay, virtualLength_, virtualWrite_);
        }
    }

    // The last n samples written, `delay` samples back, in place: null when they wrap
    // around the ring's end (then ReadDelayed copies them out).
    const float* Contiguous(int32_t n, int32_t delay) const {
        const int32_t start = (ring_.writeIndex - n - delay) & ring_.mask;
        return start + n <= ring_.length ? ring_.samples.data() + start : nullptr;
    }

    int32_t MaxBlock() const { return maxBlock_; }
    int32_t Length() const { return ring_.length; }
    // Changes with every change of what the ring holds, never repeating within a data set.
    uint64_t Stamp() const { return stamp_; }

private:
    // Grows the ring, if needed, so that it serves delays up to `delay`.
    void Fit(int32_t delay);

    int32_t maxBlock_;
    int32_t taps_;  // the data set's response length
    BufferCircularInterp<float> ring_;
    int32_t virtualLength_;    // the ring for the largest ITD scale that this one stands in for
    int32_t virtualWrite_ = 0;  // its write index
    std::shared_ptr<Registry> registry_;
    size_t slot_ = 0;  // place in the registry's list
    uint64_t stamp_ = 0;
};

}  // namespace orlune
