/*
 * Reverb mode built on two feedback networks, where line i of each belongs to virtual source i on
 * a lattice of cells chosen by the pattern. Update rebuilds the lattice and the source directions.
 * It draws each source's two delays from one window around its distance delay, one delay per
 * network, and pushes line lengths and damping into both networks. ProcessBlock hands the DC
 * blocker a callback that picks one of four paths from the spatialization and spin flags. The two
 * stereo paths idle the renderers.
 */
#include "reverb/ReverbClio.h"

#include <algorithm>
#include <cmath>

#include "fdn/FDNFrame.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/Quaternion.h"

namespace orlune {

namespace {

// Cell index ranges of a pattern, each [first, first + count); a flat pattern has z = 0.
struct PatternShape {
    // Each axis covers [first, first + count). Every row of kPatterns has 64 cells: 8x8, 4x16,
    // 32x2, 4x4x4, 4x8x2 and 2x2x16.
    int32_t x0, nx, y0, ny, z0, nz;
    bool flat;
};

// Indexed by the lattice pattern parameter. PatternLattice rejects any index outside these six
// rows.
constexpr PatternShape kPatterns[] = {
    {-4, 8, -4, 8, 0, 1, true},    // 8 x 8 grid
    {-2, 4, -8, 16, 0, 1, true},   // 4 x 16 grid
    {-16, 32, -1, 2, 0, 1, true},  // 32 x 2 grid
    {-2, 4, -2, 4, -2, 4, false},  // 4 x 4 x 4 box
    {-2, 4, -4, 8, -1, 2, false},  // 4 x 8 x 2 box
    {-1, 2, -1, 2, -8, 16, false}, // 2 x 2 x 16 column
};

// Centre of a unit cell, so an index range symmetric about zero gives symmetric points: indices -4
// .. 3 give -3.5 .. 3.5.
float CellCentre(int32_t index) { return static_cast<float>(static_cast<double>(index) + 0.5); }

// dst += g x src over the first n samples; it adds and never clears dst.
void AddScaled(SampleBlock& dst, const SampleBlock& src, float g, int32_t n) {
    for (int32_t t = 0; t < n; ++t) dst[t] += g * src[t];
}

}  // namespace

ReverbClio::ReverbClio(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                       bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                       const std::vector<float>& panDepth_, int32_t latticePattern_, float discreteAmount_,
                       float blendRate_, float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_),
      delays2(kSourceCount, 0),
      dampingA2(kSourceCount, 0.0f),
      dampingB2(kSourceCount, 0.0f),
      sumLeft(static_cast<size_t>(std::max(blockSize_, 0)), 0.0f),
      sumRight(static_cast<size_t>(std::max(blockSize_, 0)), 0.0f) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    latticePattern = latticePattern_;
    discreteAmount = discreteAmount_;
    blendRate = blendRate_;

    // A pattern outside 0 .. 5 builds the default one: there are no earlier records to keep.
    std::vector<Point3> lattice;
    if (!PatternLattice(latticePattern, lattice)) PatternLattice(kDefaultPattern, lattice);
    sources = VirtualSources(lattice, nullptr, OutputStage{64.0f}, sampleRate, blockSize, hrtfDatabase);
    sources.BuildSources(scale);
    // Delays are drawn before the networks are built, because both take their line lengths and
    // damping from them; network2 reads delays2, which UpdateDelays fills.
    UpdateDelays();
    network1 = std::make_unique<FDNDecayHouseholderKron>(sources.Delays(), sources.DampingA(), sources.DampingB(),
                                                          blockSize);
    network2 = std::make_unique<FDNDecayHouseholderKron>(delays2, dampingA2, dampingB2, blockSize);
    // Applies whatever the dirty flags mark, then clears them.
    Update();
}

ReverbClio::~ReverbClio() = default;

// Fills points with every cell centre of the pattern, x outermost and z innermost. An unknown
// pattern returns false and leaves points untouched.
bool ReverbClio::PatternLattice(int32_t pattern, std::vector<Point3>& points) {
    if (pattern < 0 || pattern > 5) return false;
    const PatternShape& p = kPatterns[pattern];
    points.clear();
    for (int32_t x = p.x0; x < p.x0 + p.nx; ++x)
        for (int32_t y = p.y0; y < p.y0 + p.ny; ++y)
            for (int32_t z = p.z0; z < p.z0 + p.nz; ++z)
                points.emplace_back(CellCentre(x), CellCentre(y), p.flat ? 0.0f : CellCentre(z));
    return true;
}

DelayWindow ReverbClio::Window(int32_t d, double mean, float discrete, float blend, int32_t fs) {
    // lo moves from the source's own distance delay d (discrete 0) to the mean (discrete 1): d
    // 1000, mean 1500 and discrete 0.5 give 1250.
    const int32_t lo = static_cast<int32_t>((mean - d) * static_cast<double>(discrete) + d);
    // The width is the larger of 200 samples scaled from 44.1 kHz (217 at 48 kHz) and blend times
    // half of d, halved as an integer: d 1000 with blend 0.5 gives 250, so lo 1250 reaches 1500.
    const int32_t least = static_cast<int32_t>(fs / 44100.0 * 200.0);
    const int32_t blended = static_cast<int32_t>(static_cast<float>(d / 2) * blend);
    return {lo, lo + std::max(least, blended)};
}

float ReverbClio::MeanGain(double meanDelay, int32_t fs) {
    // The delay in samples over the rate gives seconds, and times kSpeedOfSound a distance. The
    // gain is 64 / (1 + distance), which is 64 at zero delay.
    return static_cast<float>(64.0 / (1.0 + meanDelay / static_cast<double>(static_cast<float>(fs)) * kSpeedOfSound));
}

// A pattern outside 0 .. 5 leaves the records as they were.
void ReverbClio::BuildLattice() {
    std::vector<Point3> lattice;
    if (!PatternLattice(latticePattern, lattice)) return;
    sources.SetLattice(lattice);
    sources.BuildSources(scale);
}

// Two draws per source from one window, network 1's first; the generator is seeded anew
// each time, so the delays depend only on the settings.
void ReverbClio::UpdateDelays() {
    meanDistanceDelay = orlune::MeanDistanceDelay(sources.Sources());
    draw.Seed(randomSeed);
    double logSum1 = 0.0, logSum2 = 0.0;
    for (int32_t i = 0; i < kSourceCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int32_t d = sources.Sources()[k].distanceDelay;
        // Both networks pick from the same prime range, so line i of each lands in the same
        // window, with its own draw.
        const PrimeRange range = draw.Find(Window(d, meanDistanceDelay, discreteAmount, blendRate, sampleRate));
        const int32_t delay1 = draw.Pick(range);
        delays2[k] = draw.Pick(range);
        // Network 2's damping is computed here from its own delay; network 1's is set through
        // sources.SetDelay.
        fdn::CoefficientsFromDecay(decayRate, highFrequencyDecayRate, delays2[k], sampleRate, dampingA2[k], dampingB2[k]);
        sources.SetDelay(i, delay1, decayRate, highFrequencyDecayRate);
        logSum1 += std::log(static_cast<double>(delay1));
        logSum2 += std::log(static_cast<double>(delays2[k]));
    }
    // Geometric means of each network's delays, which MeanGain turns into the stereo paths' gains.
    meanDelay1 = std::exp(logSum1 / kSourceCount);
    meanDelay2 = std::exp(logSum2 / kSourceCount);
}

void ReverbClio::Update() {
    // Only a marked change does work. UpdateDelays runs on any mark, because it also refills the
    // damping that decay changes.
    if (geometryDirty || panDirty || decayDirty || windowDirty) {
        if (geometryDirty) BuildLattice();
        if (geometryDirty || panDirty) sources.SetDirections(scale, panDepth);
        UpdateDelays();
        // Line lengths are pushed only on a geometry or window change; filter coefficients are
        // pushed on every mark.
        if (geometryDirty || windowDirty) {
            network1->SetDelays(sources.Delays());
            network2->SetDelays(delays2);
        }
        network1->SetFilterCoefficients(sources.DampingA(), sources.DampingB());
        network2->SetFilterCoefficients(dampingA2, dampingB2);
    }
    geometryDirty = panDirty = decayDirty = windowDirty = false;
}

void ReverbClio::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    dcBlock.Add(in, outL, outR, n, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        // Both flags put the renderers in front of the networks; spatialization alone renders
        // network 1's lines binaurally through the sources.
        if (spatialization && spinModulation) {
            ProcessSpin(send, left, right, n);
        } else if (spatialization) {
            network1->Process(send, work[2], n);
            sources.RenderLines(*network1, left, right, n, work);
        } else if (spinModulation) {
            sources.IdleRenderers();
            ProcessTurningStereo(send, left, right, n);
        } else {
            sources.IdleRenderers();
            ProcessStereo(send, left, right, n);
        }
    });
}

// Network 1's even lines left, odd lines right, all with the gain of the mean delay.
void ReverbClio::ProcessStereo(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    const float g = MeanGain(meanDelay1, sampleRate);
    // Doubled so that the centred pan (p = 0.5) leaves each side at exactly g.
    const float gain = g + g;
    // Pan/Depth Y from -100 to 100 maps to p from 0 to 1.
    const float p = (panDepth[1] / 100.0f + 1.0f) * 0.5f;
    network1->Process(in, work[2], n);
    std::fill(sumLeft.begin(), sumLeft.begin() + n, 0.0f);
    std::fill(sumRight.begin(), sumRight.begin() + n, 0.0f);
    for (int32_t i = 0; i < kSourceCount; ++i) {
        AddLatest(network1->Line(i), 1.0f, i % 2 == 0 ? sumLeft : sumRight, n, work[2]);
    }
    AddScaled(outL, sumLeft, (1.0f - p) * gain, n);
    AddScaled(outR, sumRight, p * gain, n);
}

// The send split between the left and the right network along the y component of a unit
// vector set by "Pan/Depth Y" and turned with the listener's head.
void ReverbClio::ProcessTurningStereo(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    // Pan/Depth Y of 100 gives a quarter turn: with no head turn, y = 1 and p = 1, which sends the
    // whole send to network 2 and the right output.
    const float angle = static_cast<float>(static_cast<double>(panDepth[1] / 100.0f) * 1.5707963267948966);
    const Point3 v(std::cos(angle), std::sin(angle), 0.0f);
    const Point3 r = hrtfDatabase ? Quaternion::Rotate(hrtfDatabase->orientation, v) : v;
    const float p = (r.y + 1.0f) * 0.5f;
    for (int32_t t = 0; t < n; ++t) {
        work[0][t] = (1.0f - p) * in[t];
        work[1][t] = p * in[t];
    }
    network1->Process(work[0], work[2], n);
    network2->Process(work[1], work[3], n);
    AddScaled(outL, work[2], MeanGain(meanDelay1, sampleRate), n);
    AddScaled(outR, work[3], MeanGain(meanDelay2, sampleRate), n);
}

// The renderer pairs' left and right sums of the send feed the left and the right network.
void ReverbClio::ProcessSpin(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    std::fill(sumLeft.begin(), sumLeft.begin() + n, 0.0f);
    std::fill(sumRight.begin(), sumRight.begin() + n, 0.0f);
    for (int32_t i = 0; i < kSourceCount; ++i) sources.RenderPair(i, in, sumLeft, sumRight, n);
    // Scaling by 1 / kSourceCount makes each network's input the mean of the pairs rather than
    // their sum.
    const float mean = static_cast<float>(1.0 / kSourceCount);
    for (int32_t t = 0; t < n; ++t) {
        sumLeft[t] *= mean;
        sumRight[t] *= mean;
    }
    network1->Process(sumLeft, work[2], n);
    network2->Process(sumRight, work[3], n);
    for (int32_t i = 0; i < kSourceCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Each line is heard at the gain of its own delay, network 1's on the left and network 2's
        // on the right.
        AddLatest(network1->Line(i), DistanceGain(64.0f, sources.Delays()[k], sampleRate), outL, n, work[2]);
        AddLatest(network2->Line(i), DistanceGain(64.0f, delays2[k], sampleRate), outR, n, work[2]);
    }
}

void ReverbClio::Reset() {
    // Clears the output filter, both networks' lines and the renderers; the lattice, delays and
    // settings stay as they are.
    dcBlock.Reset();
    network1->Reset();
    network2->Reset();
    sources.ResetRenderers();
}

}  // namespace orlune
