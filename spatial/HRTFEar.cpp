#include "spatial/HRTFEar.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "dsp/Float4.h"
#include "spatial/ShortConvolution.h"

namespace orlune {

HRTFEar::HRTFEar(HRTFDatabase* db, const Point3& p, int32_t whichEar, float w)
    : ear(whichEar), position(p), previousPosition(p), weight(w), previousWeight(w), database(db) {
    direction = previousDirection = database->FindNearest(position);
    delay = previousDelay = static_cast<int32_t>(database->GetDelay(direction, ear));
    orientation = database->orientation;
    taps = std::max(database->Taps(), 1);
    tail.assign(static_cast<size_t>(taps - 1), 0.0f);
    heldResponse.assign(static_cast<size_t>(taps), 0.0f);
    // A new ring is silent: as if the source had been still there forever.
    previousTaps = database->ActiveTaps();
    stillRun = taps;
}

void HRTFEar::SetPosition(const Point3& p) {
    if (p == position) return;
    previousPosition = position;
    position = p;
}

void HRTFEar::Reset() {
    std::fill(tail.begin(), tail.end(), 0.0f);
    tailHeld = true;
    stillResponse = nullptr;
    settle = true;
}

void HRTFEar::RenderMoved(const HRTFInputRing& input, int32_t n, float* out, bool add) {
    // Direction: looked up again, the source, the head or the weight having moved.
    const Quaternion& head = database->orientation;
    stillResponse = nullptr;
    if (settle) {
        // The first block after a reset starts where the source, head and weight are now,
        // as a new ear there would: nothing from before the reset glides into it.
        settle = false;
        orientation = head;
        previousPosition = position;
        direction = previousDirection = database->FindNearest(position);
        previousDelay = static_cast<int32_t>(database->GetDelay(direction, ear));
        previousWeight = weight;
        previousTaps = database->ActiveTaps();
        stillRun = taps;  // the ring was cleared with it
    }
    if (!(head == orientation) || !(position == previousPosition)) {
        previousDirection = direction;
        orientation = head;
        direction = database->FindNearest(position);
    }

    // The block read back delayed, gliding when the delay changed; zeros after it.
    const int32_t L = database->ActiveTaps();
    const HRTFDatabase::RenderWork work = database->Work();
    float* x = work.delayed;
    delay = static_cast<int32_t>(database->GetDelay(direction, ear));
    const bool steady = direction == previousDirection && weight == previousWeight;
    const bool still = steady && delay == previousDelay && L == previousTaps;
    if (still && stillRun >= L - 1 && ringReads) {
        const float* h = database->WeightedResponse(direction, weight, ear);
        RenderFromRing(input, h, L, n, out, add);
        // A weighted response lives in the data set's scratch until the next query: kept here.
        if (weight > 0.0f && weight != 1.0f) {
            std::copy(h, h + L, heldResponse.begin());
            h = heldResponse.data();
        }
        stillResponse = h;
        stillRevision = database->Revision();
        stillHemisphere = database->hemisphereITD;
        tailHeld = false;
        stillRun = std::min(stillRun + n, taps);
        previousPosition = position;
        return;
    }
    if (!tailHeld) FormTail(input, previousTaps, n);
    stillRun = still ? std::min(stillRun + n, taps) : 0;
    previousTaps = L;
    if (steady && delay == previousDelay && n >= 2 * taps) {
        // A still source's block where the ring holds it in one piece: read in place.
        if (const float* block = input.Contiguous(n, delay)) {
            RenderSteadyInPlace(block, database->WeightedResponse(direction, weight, ear), L, n, out, add);
            previousPosition = position;
            return;
        }
    }
    const HRTFDatabase::DelayedKey key{input.Stamp(), delay, n, L};
    if (delay != previousDelay || !(*work.delayedFrom == key)) {
        input.ReadGliding(x, n, delay, previousDelay);
        std::fill_n(x + n, L - 1, 0.0f);
        // Another ear of this ring at this delay reads the same block.
        *work.delayedFrom = delay == previousDelay ? key : HRTFDatabase::DelayedKey{};
    }

    if (steady) {
        RenderSteady(x, database->WeightedResponse(direction, weight, ear), L, n, out, add);
    } else {
        // Cross-fade: the new response on the block faded in, the old on the rest.
        *work.delayedFrom = HRTFDatabase::DelayedKey{};  // x becomes the faded-out part
        float* faded = work.faded;
        const float span = static_cast<float>(n);
        for (int32_t k = 0; k < n; ++k) {
            const float in = x[k] * (static_cast<float>(k) / span);
            faded[k] = in;
            x[k] = x[k] - in;
        }
        std::fill_n(faded + n, L - 1, 0.0f);
        float* y = work.convolved;
        Convolve(faded, database->WeightedResponse(direction, weight, ear), L, y, n + L - 1, false);
        Convolve(x, database->WeightedResponse(previousDirection, previousWeight, ear), L, y, n + L - 1, true);
        Emit(y, L, n, out, add);
    }

    previousPosition = position;
    previousDirection = direction;
    previousDelay = delay;
    previousWeight = weight;
}

const float* HRTFEar::StillBlock(const HRTFInputRing& input, int32_t n, const float** h, int32_t* L, bool* copied,
                                 bool known) {
    if (!known && !StillAsBefore()) return nullptr;
    const float* x = input.Contiguous(n + previousTaps - 1, delay);
    *copied = !x;
    if (!x) {
        // Wrapped around the ring's end: copied out (into the one work block no ear keys).
        float* copy = database->Work().convolved;
        input.ReadDelayed(copy, n + previousTaps - 1, delay);
        x = copy;
    }
    *h = stillResponse;
    *L = previousTaps;
    stillRun = std::min(stillRun + n, taps);
    return x + (previousTaps - 1);
}

void HRTFEar::RenderAll(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out) {
    RenderEach(ears, count, input, n, out, false);
}

void HRTFEar::RenderEach(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out, bool still) {
    // Runs of ears whose blocks are read as before go through one pass; any other ear
    // renders alone between them, so every output takes the ears' sums in their order.
    constexpr int32_t kRun = 8;
    const float* xs[kRun];
    const float* hs[kRun];
    int32_t run = 0, runTaps = 0;
    auto flush = [&] {
        if (run > 0) ShortConvolution::RunAddMany(xs, hs, run, runTaps, out, n);
        run = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        const float* h = nullptr;
        int32_t L = 0;
        bool copied = false;
        if (run == kRun) flush();
        const float* x = ears[i].fusedSums ? ears[i].StillBlock(input, n, &h, &L, &copied, still) : nullptr;
        if (!x) {
            flush();
            ears[i].Render(input, n, out, true);
            continue;
        }
        if (run > 0 && L != runTaps) flush();
        xs[run] = x;
        hs[run++] = h;
        runTaps = L;
        if (copied) flush();  // before the next ear's copy takes the work block
    }
    flush();
}

namespace {
constexpr int32_t kPiece = 16;      // taps per piece of a summed response
constexpr int32_t kMaxPieces = 16;  // pieces RenderSummed hands the kernel at once
}  // namespace

HRTFEar::StillSum::StillSum(const HRTFDatabase& database, int32_t maxBlock) {
    // The widest spread of delays the ITD scale allows, plus the response.
    const auto spread =
        static_cast<int32_t>(std::ceil(static_cast<float>(database.MaxDelay()) * database.ItdScaleLimit()));
    const int32_t pieces = std::min(kMaxPieces, (spread + std::max(database.Taps(), 1) + kPiece - 1) / kPiece);
    response.assign(static_cast<size_t>(pieces * kPiece), 0.0f);
    copy.assign(static_cast<size_t>(std::max(maxBlock, 1) + pieces * kPiece), 0.0f);
}

void HRTFEar::RenderAll(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out,
                        StillSum& sum) {
    sum.used = RenderSummed(ears, count, input, n, out, sum);
    // A set still as when its sum was declined: every ear read from the ring unchecked.
    if (!sum.used) RenderEach(ears, count, input, n, out, sum.declined);
}

bool HRTFEar::RenderSummed(HRTFEar* ears, size_t count, const HRTFInputRing& input, int32_t n, float* out,
                           StillSum& sum) {
    if (count == 0) return false;
    const HRTFDatabase& db = *ears[0].database;
    const bool still = (sum.pieces > 0 || sum.declined) && db.orientation == sum.orientation &&
                       db.Revision() == sum.revision && db.hemisphereITD == sum.hemisphere;
#ifndef NDEBUG
    for (size_t i = 0; i < count && still; ++i) assert(ears[i].StillAsWhenSummed() && "ear changed: clear the sum");
#endif
    if (still && sum.declined) return false;
    if (!still) {
        // Something moved (or no sum yet): made again once every ear is still.
        sum.pieces = 0;
        sum.declined = false;
        const int32_t L = ears[0].previousTaps;
        for (size_t i = 0; i < count; ++i) {
            const HRTFEar& e = ears[i];
            if (!e.fusedSums || e.previousTaps != L || e.database != &db || !e.StillAsBefore()) return false;
        }
        sum.orientation = db.orientation;
        sum.revision = db.Revision();
        sum.hemisphere = db.hemisphereITD;
        if (!MakeSum(ears, count, L, sum)) {
            sum.declined = true;  // until something moves
            return false;
        }
    }
    const int32_t P = sum.pieces * kPiece;
    const int32_t span = n + P - 1;
    if (span + sum.delay > input.Length() || span > static_cast<int32_t>(sum.copy.size())) {
        // The ring does not reach back that far: each ear reads its own until something moves.
        sum.pieces = 0;
        sum.declined = true;
        return false;
    }
    const float* x = input.Contiguous(span, sum.delay);
    if (!x) {
        input.ReadDelayed(sum.copy.data(), span, sum.delay);
        x = sum.copy.data();
    }
    // Piece p holds taps 16p .. 16p + 15: a sixteen-tap sum over the block 16p samples back.
    const float* xs[kMaxPieces];
    const float* hs[kMaxPieces];
    for (int32_t p = 0; p < sum.pieces; ++p) {
        xs[p] = x + (P - 1) - p * kPiece;
        hs[p] = sum.response.data() + p * kPiece;
    }
    // The side's total is added to the output once.
    ShortConvolution::RunAddManyApart(xs, hs, sum.pieces, kPiece, out, n);
    // (The ears' counts of still samples stay where ring reads need them.)
    return true;
}

bool HRTFEar::MakeSum(const HRTFEar* ears, size_t count, int32_t L, StillSum& sum) {
    if (count < 2 || L < 1) return false;
    int32_t lo = ears[0].delay, hi = lo;
    for (size_t i = 1; i < count; ++i) lo = std::min(lo, ears[i].delay), hi = std::max(hi, ears[i].delay);
    const int32_t pieces = (hi - lo + L + kPiece - 1) / kPiece;
    if (static_cast<size_t>(pieces) >= count || pieces * kPiece > static_cast<int32_t>(sum.response.size())) {
        return false;
    }
    // Each tap summed in double and rounded once.
    float* r = sum.response.data();
    for (int32_t m = 0; m < pieces * kPiece; ++m) {
        double a = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const int32_t k = m - (ears[i].delay - lo);
            if (k >= 0 && k < L) a += static_cast<double>(ears[i].stillResponse[k]);
        }
        r[m] = static_cast<float>(a);
    }
    sum.delay = lo;
    sum.pieces = pieces;
    return true;
}

void HRTFEar::RenderFromRing(const HRTFInputRing& input, const float* h, int32_t L, int32_t n, float* out, bool add) {
    const float* x = input.Contiguous(n + L - 1, delay);
    if (!x) {
        // Wrapped around the ring's end: copied out (into the one work block no ear keys).
        float* copy = database->Work().convolved;
        input.ReadDelayed(copy, n + L - 1, delay);
        x = copy;
    }
    Convolve(x + (L - 1), h, L, out, n, add);
}

void HRTFEar::Convolve(const float* x, const float* h, int32_t L, float* y, int32_t count, bool add) const {
    if (fusedSums) {
        if (add) {
            ShortConvolution::RunAddFused(x, h, L, y, count);
        } else {
            ShortConvolution::RunFused(x, h, L, y, count);
        }
    } else if (add) {
        ShortConvolution::RunAdd(x, h, L, y, count);
    } else {
        ShortConvolution::Run(x, h, L, y, count);
    }
}

void HRTFEar::FormTail(const HRTFInputRing& input, int32_t L, int32_t n) {
    tailHeld = true;
    std::fill(tail.begin(), tail.end(), 0.0f);
    if (L <= 1) return;
    // tail[m] = sum over k > m of h[k] x[m - k], x[-(L - 1) .. -1] the samples before the
    // block at the previous delay; taps ascending as in the kernels. Runs only at the first
    // change after a still spell, so plainly.
    float* x = database->Work().convolved;
    input.ReadDelayed(x, L - 1, previousDelay + n);
    const float* h = database->WeightedResponse(previousDirection, previousWeight, ear);
    for (int32_t m = 0; m < L - 1; ++m) {
        float a = h[m + 1] * x[L - 2];
        for (int32_t k = m + 2; k < L; ++k) a = a + h[k] * x[L - 1 + m - k];
        tail[static_cast<size_t>(m)] = a;
    }
}

void HRTFEar::RenderSteady(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add) {
    // One convolution of the whole block and its tail (the kernel's widest steps reach
    // further that way than over three short pieces), then handed out.
    float* y = database->Work().convolved;
    Convolve(x, h, L, y, n + L - 1, false);
    Emit(y, L, n, out, add);
}

void HRTFEar::RenderSteadyInPlace(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add) {
    const HRTFDatabase::RenderWork work = database->Work();
    *work.delayedFrom = HRTFDatabase::DelayedKey{};  // the work blocks take other samples below
    const int32_t T = taps - 1;
    float* y = work.convolved;
    // Outputs 0 .. T-1 take the carried tail: the block's first T samples with the zeros
    // before them (kept in front of the work block).
    std::copy(x, x + T, work.delayed);
    Convolve(work.delayed, h, L, y, T, false);
    for (int32_t m = 0; m < T; ++m) {
        const float v = tail[static_cast<size_t>(m)] + y[m];
        out[m] = add ? out[m] + v : v;
    }
    // Outputs T .. n-1 read nothing but the block.
    Convolve(x + T, h, L, out + T, n - T, add);
    // Outputs n .. n+L-2 (the next tail): the block's last L-1 samples and zeros after them.
    float* end = work.faded;
    std::copy(x + n - (L - 1), x + n, end);
    std::fill_n(end + (L - 1), L - 1, 0.0f);
    Convolve(end + (L - 1), h, L, y, L - 1, false);
    Carry(y, L - 1, n);
}

void HRTFEar::Emit(const float* y, int32_t L, int32_t n, float* out, bool add) {
    const int32_t head = std::min(n, taps - 1);
    for (int32_t m = 0; m < head; ++m) {
        const float v = tail[static_cast<size_t>(m)] + y[m];
        out[m] = add ? out[m] + v : v;
    }
    int32_t m = head;
    if (add) {
        for (; m + 4 <= n; m += 4) StoreFloat4(out + m, LoadFloat4(out + m) + LoadFloat4(y + m));
        for (; m < n; ++m) out[m] = out[m] + y[m];
    } else {
        std::copy(y + head, y + n, out + head);
    }
    Carry(y + n, L - 1, n);
}

void HRTFEar::Carry(const float* y, int32_t count, int32_t n) {
    const int32_t T = taps - 1;
    for (int32_t i = 0; i < T; ++i) {
        const float left = i + n < T ? tail[static_cast<size_t>(i + n)] : 0.0f;
        tail[static_cast<size_t>(i)] = left + (i < count ? y[i] : 0.0f);
    }
}

}  // namespace orlune
