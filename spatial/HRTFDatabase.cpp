#include "spatial/HRTFDatabase.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <nanoflann.hpp>

#include "spatial/ShortConvolution.h"

namespace orlune {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kHeadRadius = 0.09f;
constexpr double kSpeedOfSound = 340.29;

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

}  // namespace

// Adaptor that lets the k-d tree read the unit direction vectors in place.
struct HRTFDatabase::DirectionIndex {
    struct Cloud {
        const std::vector<Point3>* points;
        size_t kdtree_get_point_count() const { return points->size(); }
        float kdtree_get_pt(size_t i, size_t dim) const {
            const Point3& p = (*points)[i];
            return dim == 0 ? p.x : (dim == 1 ? p.y : p.z);
        }
        template <class Box>
        bool kdtree_get_bbox(Box&) const {
            return false;
        }
    };
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3, uint32_t>;

    explicit DirectionIndex(const std::vector<Point3>& points)
        : cloud{&points},
          tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex)) {
        tree.buildIndex();
    }

    Cloud cloud;
    Tree tree;
};

HRTFDatabase::HRTFDatabase(int32_t blockLength, int32_t hostSampleRate, int32_t mode, float itdScaleLimit,
                           float itdScale, bool hemisphere, HRTFTableView table)
    : hemisphereITD(hemisphere), blockLength_(blockLength) {
    ReadTable(table);
    ComputeLevels();
    itdScaleLimit_ = itdScaleLimit;
    SetITDScale(itdScale);
    if (hostSampleRate > 0 && hostSampleRate != sampleRate_) Resample(hostSampleRate);
    mode_ = mode == kOneTapLevels ? kOneTapLevels : kFullResponses;
    PointActiveSets();
    directions_.resize(static_cast<size_t>(directionCount_));
    for (int32_t i = 0; i < directionCount_; ++i) directions_[static_cast<size_t>(i)] = SphericalToCartesian(PolarAngle(i), Azimuth(i));
    BuildDirectionIndex();
    ComputeInterauralDelays();
    responseScratch_.assign(static_cast<size_t>(std::max(taps_, 1)), 0.0f);
    inputRings_ = std::make_shared<HRTFInputRing::Registry>();
    inputRings_->Require(DelayCapacity());
    ReserveWork(blockLength_);
    orientation = Quaternion::FromEuler(Point3(0.0f, 0.0f, 0.0f));
    MirrorRightEar();
}

HRTFDatabase::~HRTFDatabase() = default;

void HRTFDatabase::ReadTable(const HRTFTableView& table) {
    assert(table.data != nullptr && table.size >= HRTFTableLayout::kHeaderBytes);
    const HRTFTableLayout layout = HRTFTableLayout::FromHeader(table.data);
    assert(layout.TotalBytes() <= table.size);
    sampleRate_ = layout.sampleRate;
    taps_ = layout.taps;
    directionCount_ = layout.directionCount;
    const size_t n = static_cast<size_t>(directionCount_);
    // The right ear's sets are the left ear's mirrored (MirrorRightEar): only the left
    // ear's are read.
    for (int s : {kFarEar0, kNearEar0}) {
        const size_t i = static_cast<size_t>(s / 2);
        const unsigned char* bytes = table.data + layout.SetOffset(s);
        // The table's floats are little-endian: read in place where they are the host's own.
        if (table.permanent && std::endian::native == std::endian::little &&
            reinterpret_cast<uintptr_t>(bytes) % alignof(float) == 0) {
            responseSets_[i] = reinterpret_cast<const float*>(bytes);
            continue;
        }
        responses_[i].resize(n * static_cast<size_t>(taps_));
        std::memcpy(responses_[i].data(), bytes, layout.SetBytes());
        responseSets_[i] = responses_[i].data();
    }
    SampleBlock* arrays[4] = {&interauralDelays_[0], &interauralDelays_[1], &polarAngles_, &azimuths_};
    for (int a = 0; a < 4; ++a) {
        arrays[a]->resize(n);
        std::memcpy(arrays[a]->data(), table.data + layout.ArrayOffset(a), n * 4u);
    }
}

void HRTFDatabase::ComputeLevels() {
    for (size_t s = 0; s < 4; ++s) {
        levels_[s].resize(static_cast<size_t>(directionCount_));
        if (s % 2 == 1) continue;  // the right ear's: mirrored from the left ear's
        for (int32_t i = 0; i < directionCount_; ++i) {
            const float* h = Response(static_cast<int32_t>(s), i);
            float sum = 0.0f;
            for (int32_t k = 0; k < taps_; ++k) sum += h[k] * h[k];
            levels_[s][static_cast<size_t>(i)] = std::sqrt(sum);
        }
    }
}

// Samples the band-limited interpolation of each response at the host rate's instants
// and scales by tableRate / hostRate, so that the frequency response, and with it the
// loudness, stays that of the table at every rate.
void HRTFDatabase::Resample(int32_t hostRate) {
    const float ratio = static_cast<float>(hostRate) / static_cast<float>(sampleRate_);
    const float inverse = static_cast<float>(sampleRate_) / static_cast<float>(hostRate);
    const int32_t L = taps_;
    const int32_t M = static_cast<int32_t>(std::ceil(static_cast<float>(L) * ratio));
    std::vector<float> w(static_cast<size_t>(M) * static_cast<size_t>(L));
    for (int32_t m = 0; m < M; ++m) {
        for (int32_t k = 0; k < L; ++k) {
            const float arg = static_cast<float>(m) * inverse - static_cast<float>(k);
            w[static_cast<size_t>(m * L + k)] = static_cast<float>(Sinc(arg));
        }
    }
    const size_t n = static_cast<size_t>(directionCount_);
    for (size_t s = 0; s < responses_.size(); ++s) {
        SampleBlock out(n * static_cast<size_t>(M));
        for (size_t i = 0; i < n; ++i) {
            const float* h = responseSets_[s] + i * static_cast<size_t>(L);
            for (int32_t m = 0; m < M; ++m) {
                float acc = 0.0f;
                for (int32_t k = 0; k < L; ++k) acc += h[k] * w[static_cast<size_t>(m * L + k)];
                out[i * static_cast<size_t>(M) + static_cast<size_t>(m)] = acc * inverse;
            }
        }
        responses_[s] = std::move(out);
        responseSets_[s] = responses_[s].data();
    }
    sampleRate_ = hostRate;
    taps_ = M;
}

void HRTFDatabase::PointActiveSets() {
    const bool levels = mode_ == kOneTapLevels;
    if (levels != levelsActive_) ++revision_;
    levelsActive_ = levels;
    activeTaps_ = levelsActive_ ? 1 : taps_;
}

void HRTFDatabase::BuildDirectionIndex() {
    directionIndex_.reset();
    directionIndex_ = std::make_unique<DirectionIndex>(directions_);
}

// Spherical head: both ears carry r |sin psi| sin t / c, the far ear in addition
// r (|psi| + |sin psi|) sin t / c, psi being the azimuth folded into the front half.
void HRTFDatabase::ComputeInterauralDelays() {
    const float fs = static_cast<float>(sampleRate_);
    float largest = 0.0f;
    for (int32_t i = 0; i < directionCount_; ++i) {
        const float t = PolarAngle(i);
        const float p = Azimuth(i);
        const float a = std::min(static_cast<float>(kPi - static_cast<double>(p)), p);
        const float psi = std::max(a, static_cast<float>(-kPi - static_cast<double>(a)));
        const float s = std::sin(t);
        const float tFar = static_cast<float>(static_cast<double>(kHeadRadius * psi) * static_cast<double>(s) * (1.0 / kSpeedOfSound));
        const float tNear =
            static_cast<float>(-static_cast<double>(kHeadRadius * std::sin(psi)) * static_cast<double>(s) * (1.0 / kSpeedOfSound));
        float d0, d1;
        if (tFar >= tNear) {
            d1 = std::fabs(tNear) * fs;
            d0 = std::fabs(tNear) * fs + (tFar - tNear) * fs;
        } else {
            d0 = std::fabs(tNear) * fs;
            d1 = std::fabs(tNear) * fs - (tFar - tNear) * fs;
        }
        interauralDelays_[0][static_cast<size_t>(i)] = d0;
        interauralDelays_[1][static_cast<size_t>(i)] = d1;
        largest = std::max({largest, std::ceil(d0), std::ceil(d1)});
    }
    maxDelay_ = static_cast<int32_t>(largest);
}

// The right ear's response of direction i is the left ear's of the direction j nearest
// to i mirrored across the x-z plane: kept as the index j rather than a copy.
void HRTFDatabase::MirrorRightEar() {
    mirror_.resize(static_cast<size_t>(directionCount_));
    for (int32_t i = 0; i < directionCount_; ++i) {
        const Point3& d = directions_[static_cast<size_t>(i)];
        const int32_t j = FindNearest(Point3(d.x, -d.y, d.z));
        mirror_[static_cast<size_t>(i)] = j;
        levels_[kFarEar1][static_cast<size_t>(i)] = levels_[kFarEar0][static_cast<size_t>(j)];
        levels_[kNearEar1][static_cast<size_t>(i)] = levels_[kNearEar0][static_cast<size_t>(j)];
    }
}

int32_t HRTFDatabase::FindNearest(const Point3& position) {
    const Point3 r = Quaternion::Rotate(orientation, position);
    const float query[3] = {r.x, r.y, r.z};
    // Starts at direction 0 so that a query no distance compares with (NaN) still gives
    // a valid index.
    nearestIndex_ = 0;
    nanoflann::KNNResultSet<float, uint32_t> result(1);
    result.init(&nearestIndex_, &nearestDistance_);
    directionIndex_->tree.findNeighbors(result, query, nanoflann::SearchParams(32, 0.0f, true));
    return static_cast<int32_t>(nearestIndex_);
}

float HRTFDatabase::GetDelay(int32_t direction, int32_t ear) const {
    const float d0 = InterauralDelay(0, direction);
    const float d1 = InterauralDelay(1, direction);
    const float de = ear == kLeftEar ? d0 : d1;
    if (!hemisphereITD) return static_cast<float>(static_cast<int32_t>(de * itdScale_));
    const int32_t v = static_cast<int32_t>((de - std::min(d0, d1)) * itdScale_);
    return v > 0 ? static_cast<float>(v) : 0.0f;
}

const float* HRTFDatabase::WeightedResponse(int32_t direction, float w, int32_t ear) {
    assert(direction >= 0 && direction < directionCount_ && (ear == kLeftEar || ear == kRightEar));
    const int32_t L = activeTaps_;
    const float* far = levelsActive_ ? &levels_[static_cast<size_t>(ear)][static_cast<size_t>(direction)] : Response(ear, direction);
    if (w == 1.0f) return far;  // the common case first: every virtual source
    const float* near =
        levelsActive_ ? &levels_[static_cast<size_t>(2 + ear)][static_cast<size_t>(direction)] : Response(2 + ear, direction);
    float* scratch = responseScratch_.data();
    if (w > 1.0f) {
        const float g = 1.0f / w;
        for (int32_t k = 0; k < L; ++k) scratch[k] = g * far[k];
        return scratch;
    }
    if (w > 0.0f) {
        for (int32_t k = 0; k < L; ++k) scratch[k] = w * far[k] + (1.0f - w) * near[k];
        return scratch;
    }
    return near;
}

int32_t HRTFDatabase::Convolve(int32_t direction, float w, int32_t ear, int32_t n, const SampleBlock& in, SampleBlock& out) {
    const int32_t L = activeTaps_;
    assert(n >= 0 && out.size() >= static_cast<size_t>(n + L - 1) && in.size() >= static_cast<size_t>(n));
    ReserveWork(n);  // only a block longer than the set-up size allocates
    const float* h = WeightedResponse(direction, w, ear);
    // The block with zeros after it (the zeros before it are always there).
    float* x = Work().delayed;
    delayedFrom_ = DelayedKey{};
    std::copy_n(in.data(), n, x);
    std::fill_n(x + n, L - 1, 0.0f);
    ShortConvolution::Run(x, h, L, out.data(), n + L - 1);
    return n + L - 1;
}

void HRTFDatabase::SetITDScale(float scale) {
    const float before = itdScale_;
    if (scale >= itdScaleLimit_) {
        itdScale_ = itdScaleLimit_;
    } else {
        // A negative (or NaN) scale would read ahead of the newest input.
        itdScale_ = scale > 0.0f ? scale : 0.0f;
    }
    if (itdScale_ != before) ++revision_;
    if (inputRings_) inputRings_->Require(DelayCapacity());
}

int32_t HRTFDatabase::DelayCapacity() const {
    // Every delay is trunc(d x scale) with d <= maxDelay.
    return static_cast<int32_t>(std::ceil(static_cast<float>(maxDelay_) * itdScale_));
}

void HRTFDatabase::ReserveWork(int32_t maxBlock) {
    if (maxBlock <= workBlock_) return;
    workBlock_ = maxBlock;
    delayedFrom_ = DelayedKey{};
    const size_t pad = static_cast<size_t>(std::max(taps_, 1) - 1);
    const size_t block = static_cast<size_t>(maxBlock);
    delayedWork_.assign(pad + block + pad, 0.0f);
    fadedWork_.assign(pad + block + pad, 0.0f);
    convolvedWork_.assign(block + pad, 0.0f);
}

void HRTFDatabase::SetMode(int32_t m) {
    mode_ = m;
    if (m == kFullResponses || m == kOneTapLevels) PointActiveSets();
}

}  // namespace orlune
