#pragma once
// The head-related impulse responses of one plug-in instance, prepared for the host's
// sample rate, with the queries the per-ear renderers make: nearest direction for a
// source under the listener's head orientation, interaural delay per ear, and the
// convolution of a block with a direction's response weighted for distance.
//
// Built once from a table (HRTFTable.h; the embedded one by default); a new rate or block
// size means a new object. The table's right-ear sets and delays are rebuilt here: the
// right ear mirrors the left across the x-z plane, the delays come from a spherical head
// (radius 0.09 m). Responses resampled to another rate keep their loudness (scaled by
// table rate / host rate); a host rate of 0 or less keeps the table's rate. The one-tap
// `levels` (mode 1) are the norms of the table's responses.
//
// The owner assigns `orientation` and `hemisphereITD` directly. Queries share a result
// slot, a scratch response and the renderers' work blocks, so one thread at a time (the
// plug-in's lock). Nothing here allocates after construction, except that a rise of the
// ITD scale grows the renderers' input rings (HRTFInputRing) and a renderer built for
// blocks longer than `blockLength` grows the work blocks.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/SampleBlock.h"
#include "spatial/HRTFInputRing.h"
#include "spatial/HRTFTable.h"
#include "spatial/Point3.h"
#include "spatial/Quaternion.h"

namespace orlune {

class HRTFDatabase {
public:
    enum Set { kFarEar0 = 0, kFarEar1 = 1, kNearEar0 = 2, kNearEar1 = 3 };
    // The two ears (the `ear` argument here and of the renderers) and the two modes.
    static constexpr int32_t kLeftEar = 0;
    static constexpr int32_t kRightEar = 1;
    static constexpr int32_t kFullResponses = 0;
    static constexpr int32_t kOneTapLevels = 1;

    // blockLength: largest block the owner convolves; mode 0 full responses, 1 one-tap
    // levels (anything else counts as 0); itdScale is kept within 0 .. itdScaleLimit.
    HRTFDatabase(int32_t blockLength, int32_t hostSampleRate, int32_t mode, float itdScaleLimit, float itdScale,
                 bool hemisphereITD, HRTFTableView table = EmbeddedHRTFTable());
    ~HRTFDatabase();
    HRTFDatabase(const HRTFDatabase&) = delete;
    HRTFDatabase& operator=(const HRTFDatabase&) = delete;

    // Index of the direction nearest to `position` (any non-zero length) as heard by the
    // head turned by `orientation`.
    int32_t FindNearest(const Point3& position);

    // Delay of `ear` (0 left, 1 right) for `direction`, whole samples: the table delay
    // times the ITD scale, truncated; with `hemisphereITD` the nearer ear gets 0 and the
    // farther one the difference.
    float GetDelay(int32_t direction, int32_t ear) const;

    // Full linear convolution of in[0 .. n-1] with the response of `direction` and `ear`
    // for distance weight w (w > 1: far field / w; w = 1: far field; 0 < w < 1: w far +
    // (1 - w) near; w <= 0: near field). Writes out[0 .. n + L - 2] (L = ActiveTaps())
    // and nothing else; returns n + L - 1. `out` must hold that many samples.
    int32_t Convolve(int32_t direction, float w, int32_t ear, int32_t n, const SampleBlock& in, SampleBlock& out);

    // The response Convolve uses for (direction, w, ear), ActiveTaps() long: the stored one,
    // or one built in a scratch array that the next call overwrites.
    const float* WeightedResponse(int32_t direction, float w, int32_t ear);

    // Scale of every delay, clamped to 0 .. itdScaleLimit. A rise grows the renderers'
    // input rings when they cannot hold the new delays.
    void SetITDScale(float scale);
    // Largest delay GetDelay can give at the present ITD scale, whole samples.
    int32_t DelayCapacity() const;
    // The input rings of this data set's renderers (HRTFInputRing).
    const std::shared_ptr<HRTFInputRing::Registry>& InputRings() const { return inputRings_; }

    // Work blocks of the renderers, for blocks of up to WorkBlock() frames: `delayed` and
    // `faded` have Taps() - 1 zeros before them (kept zero by every user) and room for a
    // block plus Taps() - 1 samples; `convolved` holds a block plus Taps() - 1. Shared by
    // every renderer, one at a time.
    // `delayedFrom` names what `delayed` holds (ring stamp, delay, frames, taps), so that
    // ears of one ring at the same delay read it once; whoever changes `delayed` otherwise
    // clears it.
    struct DelayedKey {
        uint64_t stamp = 0;
        int32_t delay = 0, n = 0, taps = 0;
        bool operator==(const DelayedKey&) const = default;
    };
    struct RenderWork {
        float* delayed;
        float* faded;
        float* convolved;
        DelayedKey* delayedFrom;
    };
    RenderWork Work() {
        const size_t pad = static_cast<size_t>(taps_ - 1);
        return {delayedWork_.data() + pad, fadedWork_.data() + pad, convolvedWork_.data(), &delayedFrom_};
    }
    int32_t WorkBlock() const { return workBlock_; }
    // Makes the work blocks hold blocks of maxBlock frames (allocates; not while processing).
    void ReserveWork(int32_t maxBlock);
    // 0 full responses, 1 one-tap levels; another value is stored but changes nothing.
    void SetMode(int32_t m);

    Quaternion orientation{1.0f, 0.0f, 0.0f, 0.0f};
    bool hemisphereITD = false;

    // Changes whenever the ITD scale or the sets in use (the mode) change: what, beside the
    // direction, the weight and `hemisphereITD`, decides a renderer's delay and response.
    uint32_t Revision() const { return revision_; }

    int32_t BlockLength() const { return blockLength_; }
    int32_t Mode() const { return mode_; }
    int32_t SampleRate() const { return sampleRate_; }
    int32_t Taps() const { return taps_; }
    int32_t ActiveTaps() const { return activeTaps_; }
    int32_t DirectionCount() const { return directionCount_; }
    int32_t MaxDelay() const { return maxDelay_; }
    float ItdScale() const { return itdScale_; }
    float ItdScaleLimit() const { return itdScaleLimit_; }
    // Sets 1 and 3 (right ear) read the left ear's sets at the mirrored direction.
    const float* Response(int32_t set, int32_t direction) const {
        const int32_t d = (set & 1) != 0 ? mirror_[static_cast<size_t>(direction)] : direction;
        return responseSets_[static_cast<size_t>(set / 2)] + static_cast<size_t>(d) * static_cast<size_t>(taps_);
    }
    float Level(int32_t set, int32_t direction) const { return levels_[static_cast<size_t>(set)][static_cast<size_t>(direction)]; }
    float InterauralDelay(int32_t ear, int32_t direction) const {
        return interauralDelays_[static_cast<size_t>(ear)][static_cast<size_t>(direction)];
    }
    float PolarAngle(int32_t direction) const { return polarAngles_[static_cast<size_t>(direction)]; }
    float Azimuth(int32_t direction) const { return azimuths_[static_cast<size_t>(direction)]; }
    const Point3& Direction(int32_t direction) const { return directions_[static_cast<size_t>(direction)]; }

private:
    struct DirectionIndex;

    void ReadTable(const HRTFTableView& table);
    void ComputeLevels();
    void Resample(int32_t hostRate);
    void PointActiveSets();
    void BuildDirectionIndex();
    void ComputeInterauralDelays();
    void MirrorRightEar();

    int32_t blockLength_ = 0;
    int32_t mode_ = 0;
    int32_t sampleRate_ = 0;
    int32_t taps_ = 0;
    int32_t directionCount_ = 0;
    // Far and near field of ear 0: read in place from a permanent table at its own rate,
    // else from the copies (resampled for another rate) in `responses_`.
    std::array<const float*, 2> responseSets_{};
    std::array<SampleBlock, 2> responses_;
    std::vector<int32_t> mirror_;           // per direction, its mirror image's (ear 1)
    std::array<SampleBlock, 4> levels_;
    bool levelsActive_ = false;  // the sets in use: levels (mode 1) or responses
    int32_t activeTaps_ = 0;
    std::array<SampleBlock, 2> interauralDelays_;
    SampleBlock polarAngles_;
    SampleBlock azimuths_;
    float itdScale_ = 1.0f;
    float itdScaleLimit_ = 1.0f;
    int32_t maxDelay_ = 0;
    std::vector<Point3> directions_;
    std::unique_ptr<DirectionIndex> directionIndex_;
    uint32_t nearestIndex_ = 0;
    float nearestDistance_ = 0.0f;
    SampleBlock responseScratch_;
    std::shared_ptr<HRTFInputRing::Registry> inputRings_;
    int32_t workBlock_ = 0;
    SampleBlock delayedWork_;
    SampleBlock fadedWork_;
    SampleBlock convolvedWork_;
    DelayedKey delayedFrom_;
    uint32_t revision_ = 0;
};

}  // namespace orlune
