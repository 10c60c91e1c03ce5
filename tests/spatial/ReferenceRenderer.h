/*
 * Renders one ear of one source, with nothing optimised. Each block is written into an input ring
 * and read back delayed by the direction's delay for this ear, which is crossfaded when that delay
 * changes. The delayed block is then convolved with a response blended between far and near by the
 * distance weight. Tails longer than a block are summed in an output ring. When the direction or
 * the weight changes within a block, the new response gets a linearly rising share of the block
 * and the old one the rest. Position, weight and the database's orientation may change between
 * Process calls, and n must not exceed maxBlock.
 */
#pragma once
// The per-ear renderer written the plain way, as the first version of the plug-in did it:
// the input ring sized for the largest ITD scale, an output ring for the overlap-add, both
// convolution blocks zeroed every block and a convolution that makes one pass over the
// block per tap. The optimised renderers must give what it gives.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/BufferCircularInterp.h"
#include "spatial/HRTFDatabase.h"

namespace orlune::test {

class ReferenceRenderer {
public:
    ReferenceRenderer(HRTFDatabase& db, const Point3& p, int32_t maxBlock, int32_t ear, float w)
        : db_(db), maxBlock_(maxBlock), ear_(ear), position_(p), previousPosition_(p), weight_(w), previousWeight_(w) {
        // The previous values start equal to the current ones, so the first block needs no
        // crossfade.
        direction_ = previousDirection_ = db.FindNearest(p);
        delay_ = previousDelay_ = static_cast<int32_t>(db.GetDelay(direction_, ear));
        orientation_ = db.orientation;
        taps_ = db.Taps();
        // The ring must hold a block, the largest delay at the highest ITD scale and the taps, so
        // that delayed reads never reach samples that are already overwritten.
        const int32_t largest = static_cast<int32_t>(std::ceil(static_cast<float>(db.MaxDelay()) * db.ItdScaleLimit())) + taps_;
        const int32_t length = RingMask(maxBlock + largest + 1) + 1;
        output_ = BufferCircular<float>(length);
        input_ = BufferCircularInterp<float>(length);
        delayed_.assign(static_cast<size_t>(maxBlock), 0.0f);
        fade_.assign(static_cast<size_t>(maxBlock), 0.0f);
        // A full linear convolution of n samples with T taps has n + T - 1 outputs, for example
        // 512 + 16 - 1 = 527.
        conv_.assign(static_cast<size_t>(maxBlock + taps_ - 1), 0.0f);
        convNew_.assign(conv_.size(), 0.0f);
    }

    void SetPosition(const Point3& p) {
        // An unchanged position is ignored, so a repeated call cannot make Process see a move that
        // did not happen.
        if (p == position_) return;
        previousPosition_ = position_;
        position_ = p;
    }
    void SetDistanceWeight(float w) { weight_ = w; }

    void Process(const float* in, float* out, int32_t n) {
        const int32_t T = taps_;
        // Only the first n + T - 1 entries are used for this block, so only those are cleared.
        std::fill_n(conv_.begin(), n + T - 1, 0.0f);
        std::fill_n(convNew_.begin(), n + T - 1, 0.0f);
        // The nearest direction is looked up again only after the orientation or the position
        // changed, and the old direction is kept for the crossfade.
        if (!(db_.orientation == orientation_) || !(position_ == previousPosition_)) {
            previousDirection_ = direction_;
            orientation_ = db_.orientation;
            direction_ = db_.FindNearest(position_);
        }
        // The block is written before it is read, so a delay of 0 reads the current input.
        input_.CopyIn(input_.writeIndex, in, n);
        input_.writeIndex = (input_.writeIndex + n) & input_.mask;
        delay_ = static_cast<int32_t>(db_.GetDelay(direction_, ear_));
        if (delay_ == previousDelay_) {
            input_.ReadDelayed(delayed_, n, delay_);
        } else {
            input_.Read(delayed_, n, delay_, previousDelay_, 2);
        }
        // The fade is linear, so for n = 4 the new response gets shares 0, .25, .5 and .75 and the
        // old one gets 1, .75, .5 and .25. Convolution is linear, so the two partial outputs add
        // up to the blended result.
        if (direction_ == previousDirection_ && weight_ == previousWeight_) {
            Convolve(direction_, weight_, delayed_, n, conv_);
        } else {
            for (int32_t k = 0; k < n; ++k) fade_[static_cast<size_t>(k)] = delayed_[static_cast<size_t>(k)] * (static_cast<float>(k) / static_cast<float>(n));
            Convolve(direction_, weight_, fade_, n, convNew_);
            for (int32_t k = 0; k < n; ++k) fade_[static_cast<size_t>(k)] = delayed_[static_cast<size_t>(k)] - fade_[static_cast<size_t>(k)];
            Convolve(previousDirection_, previousWeight_, fade_, n, conv_);
            for (int32_t m = 0; m < n + T - 1; ++m) conv_[static_cast<size_t>(m)] += convNew_[static_cast<size_t>(m)];
        }
        // Adds all n + T - 1 outputs. The first n are then complete, because earlier blocks' tails
        // are already there, so they are copied out and cleared so that the slots can accumulate
        // again on the next lap. The last T - 1 stay as the tail for the next block.
        output_.AddAt(output_.writeIndex, n + T - 1, conv_);
        const int32_t r = output_.writeIndex;
        output_.CopyOut(r, out, n);
        for (int32_t k = 0; k < n; ++k) output_.samples[static_cast<size_t>((r + k) & output_.mask)] = 0.0f;
        output_.writeIndex = (r + n) & output_.mask;
        // Everything becomes the previous state, so the next block fades only if something changes
        // again.
        previousPosition_ = position_;
        previousDirection_ = direction_;
        previousDelay_ = delay_;
        previousWeight_ = weight_;
    }

private:
    // The weighted response, then y[j + k] += h[k] x[j], one pass per tap.
    void Convolve(int32_t direction, float w, const SampleBlock& x, int32_t n, SampleBlock& y) {
        // In mode 1 a direction has a single level instead of a response, so L is 1 and the
        // convolution becomes a plain gain.
        const bool levels = db_.Mode() == 1;
        const int32_t L = levels ? 1 : taps_;
        std::vector<float> far(static_cast<size_t>(L)), near(static_cast<size_t>(L)), h(static_cast<size_t>(L));
        for (int32_t k = 0; k < L; ++k) {
            far[static_cast<size_t>(k)] = levels ? db_.Level(ear_, direction) : db_.Response(ear_, direction)[k];
            near[static_cast<size_t>(k)] = levels ? db_.Level(2 + ear_, direction) : db_.Response(2 + ear_, direction)[k];
        }
        for (int32_t k = 0; k < L; ++k) {
            const size_t i = static_cast<size_t>(k);
            // For w = 2 the far response is halved. For w = 0.25 the result is 0.25 × far + 0.75 ×
            // near. Any w ≤ 0 gives the near response alone.
            if (w > 1.0f) {
                h[i] = (1.0f / w) * far[i];
            } else if (w == 1.0f) {
                h[i] = far[i];
            } else if (w > 0.0f) {
                h[i] = w * far[i] + (1.0f - w) * near[i];
            } else {
                h[i] = near[i];
            }
        }
        for (int32_t k = 0; k < L; ++k) {
            // y needs n + L - 1 zeroed entries, and conv_ and convNew_ are sized for the largest
            // block.
            for (int32_t j = 0; j < n; ++j) y[static_cast<size_t>(j + k)] += h[static_cast<size_t>(k)] * x[static_cast<size_t>(j)];
        }
    }

    // A reference: the database must outlive the renderer, and its orientation is read on every
    // block.
    HRTFDatabase& db_;
    int32_t maxBlock_;
    int32_t ear_;
    Point3 position_, previousPosition_;
    int32_t direction_ = 0, previousDirection_ = 0;
    float weight_, previousWeight_;
    int32_t delay_ = 0, previousDelay_ = 0;
    int32_t taps_ = 0;
    Quaternion orientation_;
    BufferCircular<float> output_;
    BufferCircularInterp<float> input_;
    SampleBlock delayed_, fade_, conv_, convNew_;
};

}  // namespace orlune::test
