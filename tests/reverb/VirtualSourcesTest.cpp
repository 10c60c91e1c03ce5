#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fdn/FDNDecayHouseholderKron.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/ReverbTestKit.h"
#include "reverb/VirtualSources.h"
#include "spatial/HRTFIIR.h"

using namespace orlune;

using test::Database;
using test::Energy;
using test::Impulse;
using test::Render;
using test::Stereo;

namespace {

// A plain algorithm made only of the shared steps: 64 sources on a 4 x 4 x 4 cube
// (coordinates -1.5 .. 1.5, x outermost), windows [d, d + d/2], K = 64, halves in the
// spin and stereo paths, one 64-line Householder-Kronecker network.
class CubeReverb : public ReverbOrlune {
public:
    CubeReverb(int32_t fs, int32_t block, HRTFDatabase* db, uint32_t seed, bool spatial, bool spin,
               const std::vector<float>& scale_, float pan, float reverbTime, float hf)
        : ReverbOrlune(fs, block, db) {
        randomSeed = seed;
        spatialization = spatial;
        spinModulation = spin;
        scale = scale_;
        panDepth = {0.0f, pan, 0.0f};
        decayRate = -60.0f / reverbTime;
        highFrequencyDecayRate = -hf;
        sources = VirtualSources(CubeLattice(), Window, OutputStage{64.0f, LineSides::kHalves, LineSides::kHalves, true},
                                 sampleRate, blockSize, hrtfDatabase);
        sources.BuildSources(scale);
        sources.UpdateDelays(Room(), draw);
        network = std::make_unique<FDNDecayHouseholderKron>(sources.Delays(), sources.DampingA(), sources.DampingB(),
                                                             blockSize);
        Update();
    }

    void SetRandomSeed(uint32_t seed) override { ReverbOrlune::SetRandomSeed(seed); marks.geometry = true; }
    void SetScale(const std::vector<float>& s) override { ReverbOrlune::SetScale(s); marks.geometry = true; }
    void SetPanDepth(const std::vector<float>& p) override { ReverbOrlune::SetPanDepth(p); marks.pan = true; }
    void SetDecayRate(float x) override { ReverbOrlune::SetDecayRate(x); marks.decay = true; }
    void Update() override { sources.Update(*network, marks, Room(), draw); }
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) override {
        sources.ProcessBlock(*network, in, outL, outR, n, spatialization, spinModulation, panDepth[1], work);
    }
    void Reset() override { sources.Reset(*network); }

    static DelayWindow Window(int32_t d) { return {d, d + d / 2}; }

    VirtualSources sources;
    PrimeDraw draw;
    std::unique_ptr<FDNDecayHouseholderKron> network;
    SourceMarks marks;

private:
    RoomSettings Room() const { return {scale, panDepth, randomSeed, decayRate, highFrequencyDecayRate}; }
};

struct Settings {
    uint32_t seed = 215;
    bool spatialization = false;
    bool spin = false;
    float pan = 0.0f;
    float reverbTime = 2.0f;
    float hf = 90.0f;
};

constexpr int32_t kRate = 8000;
constexpr int32_t kBlock = 64;

std::unique_ptr<CubeReverb> MakeCube(const Settings& s, const std::vector<float>& scale = {3.0f, 4.0f, 3.5f}) {
    return std::make_unique<CubeReverb>(kRate, kBlock, Database(kRate, kBlock), s.seed, s.spatialization, s.spin, scale,
                                        s.pan, s.reverbTime, s.hf);
}

// What a twin network with the reverb's design puts on each side when line i is weighted by
// gains[i] and sent left for i < 32: the stereo and spin paths' expectation. `input` is
// what the network consumes in each block.
Stereo TwinSides(const CubeReverb& r, const std::vector<std::vector<float>>& inputs, const std::vector<float>& gains) {
    FDNDecayHouseholderKron twin(r.sources.Delays(), r.sources.DampingA(), r.sources.DampingB(), kBlock);
    Stereo y;
    SampleBlock in(kBlock), out(kBlock), line(kBlock);
    for (const std::vector<float>& x : inputs) {
        std::copy(x.begin(), x.end(), in.begin());
        twin.Process(in, out, kBlock);
        std::vector<float> l(kBlock, 0.0f), rr(kBlock, 0.0f);
        for (int32_t i = 0; i < 64; ++i) {
            twin.Line(i).ReadLatest(line, kBlock);
            std::vector<float>& side = i < 32 ? l : rr;
            for (int32_t t = 0; t < kBlock; ++t) side[static_cast<size_t>(t)] += gains[static_cast<size_t>(i)] * line[t];
        }
        y.left.insert(y.left.end(), l.begin(), l.end());
        y.right.insert(y.right.end(), rr.begin(), rr.end());
    }
    return y;
}

// The send cut into blocks.
std::vector<std::vector<float>> Blocks(const std::vector<float>& x) {
    std::vector<std::vector<float>> b;
    for (size_t pos = 0; pos < x.size(); pos += kBlock) b.emplace_back(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos + kBlock));
    return b;
}

// 64 / (1 + metres), worked out in double.
float CentreGain(int32_t delay) { return static_cast<float>(64.0 / (1.0 + delay / static_cast<double>(kRate) * 340.29)); }

}  // namespace

TEST(VirtualSources, GeometryDelaysAndGains) {
    EXPECT_EQ(DistanceDelay(3.0f, 44100), 388);  // 388.78 truncated
    EXPECT_NEAR(DistanceGain(64.0f, 1009, 48000), 7.84970f, 1e-5f);
    const VirtualSource s = PlaceSource(Point3(1.5f, -0.5f, 0.5f), {7.0f, 9.0f, 8.0f}, 44100);
    EXPECT_EQ(s.roomPosition, Point3(10.5f, -4.5f, 4.0f));
    EXPECT_EQ(s.distanceDelay, 1568);  // sqrt(146.5) = 12.1037 m / 340.29 m/s x 44100 = 1568.59
    EXPECT_EQ(s.latticeDistance, 2.5f);
    // "Pan/Depth Y" 50 % moves every source by half of "Scale Y" along y, in lattice units.
    const Point3 p = PanDirection(Point3(1.0f, -0.5f, 0.0f), {7.0f, 1.0f, 8.0f}, {0.0f, 50.0f, 0.0f});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    const std::vector<VirtualSource> two = {PlaceSource(Point3(1, 0, 0), {100.0f, 1, 1}, 34029),
                                              PlaceSource(Point3(4, 0, 0), {100.0f, 1, 1}, 34029)};
    // The geometric mean: sqrt(about 10000 x about 40000).
    EXPECT_NEAR(MeanDistanceDelay(two), std::sqrt(static_cast<double>(two[0].distanceDelay) * two[1].distanceDelay), 1e-6);
    EXPECT_NEAR(MeanDistanceDelay(two), 20000.0, 2.0);
}

TEST(VirtualSources, PrimeWindowsAndGrowth) {
    PrimeDraw draw;
    // A window without a prime yields the first prime above it, whatever the generator says.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(draw.Draw({24, 28}), 29);
    EXPECT_EQ(draw.Find({24, 28}).count, 1);
    EXPECT_EQ(draw.Find({10, 20}).count, 4);  // 11, 13, 17, 19
    // Past the end of the list: 9973 is the last prime up to 10000, the next one 10007.
    EXPECT_EQ(draw.Draw({9974, 10001}), 10007);
    // A window end past the bit count grows the list to twice the end first.
    PrimeDraw grows;
    grows.Find({15000, 22000});
    EXPECT_EQ(grows.BitCount(), 44001);
    // Draws after growing equal draws on a list that was long enough from the start.
    PrimeDraw small, large(1000000);
    small.Seed(215);
    large.Seed(215);
    for (DelayWindow w : {DelayWindow{500, 750}, {9974, 10001}, {9900, 12000}, {24, 28}, {60000, 90000}, {3000, 3100}}) {
        EXPECT_EQ(small.Draw(w), large.Draw(w)) << w.lo;
    }
}

TEST(VirtualSources, PanAndDecayChangesKeepTheDelays) {
    auto r = MakeCube({});
    const Int32Array delays = r->sources.Delays();
    const SampleBlock a = r->sources.DampingA();
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t d = r->sources.Sources()[static_cast<size_t>(i)].distanceDelay;
        ASSERT_GE(delays[static_cast<size_t>(i)], d);
        ASSERT_LE(delays[static_cast<size_t>(i)], d + d / 2);
    }
    r->SetPanDepth({0.0f, 40.0f, 0.0f});
    r->Update();
    EXPECT_EQ(r->sources.Delays(), delays);
    r->SetDecayRate(-10.0f);
    r->Update();
    EXPECT_EQ(r->sources.Delays(), delays);
    EXPECT_EQ(r->network->Delays(), delays);
    EXPECT_NE(r->sources.DampingA(), a);
    r->SetRandomSeed(216);
    r->Update();
    EXPECT_NE(r->sources.Delays(), delays);
    EXPECT_EQ(r->network->Delays(), r->sources.Delays());
    r->SetRandomSeed(215);
    r->Update();
    EXPECT_EQ(r->sources.Delays(), delays);
}

// Stereo path: at pan 0 lines 0-31 reach only the left side, each at exactly its distance
// gain; at +99 % the left half gets 0.01 and the right half 1.99 times that.
TEST(VirtualSources, StereoPathSendsHalvesWithTheirDistanceGains) {
    const auto x = Impulse(40 * kBlock);
    for (float pan : {0.0f, 99.0f, -99.0f}) {
        Settings s;
        s.pan = pan;
        auto r = MakeCube(s);
        const Stereo y = Render(*r, x, kBlock);
        const float pR = (pan / 100.0f + 1.0f) * 0.5f;
        std::vector<float> gains;
        for (int32_t i = 0; i < 64; ++i) {
            gains.push_back(CentreGain(r->sources.Delays()[static_cast<size_t>(i)]) * 2.0f * (i < 32 ? 1.0f - pR : pR));
        }
        const Stereo expected = TwinSides(*r, Blocks(x), gains);
        EXPECT_LE(test::MaxDifference(y.left, expected.left), 1e-6f * test::Peak(expected.left) + 1e-12f) << pan;
        EXPECT_LE(test::MaxDifference(y.right, expected.right), 1e-6f * test::Peak(expected.right) + 1e-12f) << pan;
        EXPECT_GT(Energy(y.left), 0.0);
        EXPECT_GT(Energy(y.right), 0.0);
    }
}

// Spin path: the network consumes the mean over the sources of the renderer pairs' (left +
// right) / 2, and each half of the lines goes to one side with its distance gain. The
// send is rebuilt from fresh renderers towards the panned points (pan 30 moves the cube
// 1.2 m along y, so one ear alone would not give the same mean). The reverb's renderers,
// built towards the lattice and then turned by the pan, get there within a block or two of
// the leading silence.
TEST(VirtualSources, SpinPathFeedsTheAveragedSendAndSplitsTheLines) {
    Settings s;
    s.spatialization = true;
    s.spin = true;
    s.pan = 30.0f;
    auto r = MakeCube(s);
    std::vector<float> x(4 * kBlock, 0.0f);
    const auto noise = test::Noise(20 * kBlock, 3);
    x.insert(x.end(), noise.begin(), noise.end());
    std::vector<std::unique_ptr<HRTFIIR>> left, right;
    for (const Point3& p : CubeLattice()) {
        Point3 d(p.x, p.y + 30.0f / 100.0f * 4.0f, p.z);
        d.Normalize();
        left.push_back(std::make_unique<HRTFIIR>(Database(kRate, kBlock), d, kBlock, 0, 1.0f));
        right.push_back(std::make_unique<HRTFIIR>(Database(kRate, kBlock), d, kBlock, 1, 1.0f));
    }
    std::vector<std::vector<float>> sends;
    SampleBlock in(kBlock), el(kBlock), er(kBlock);
    for (const std::vector<float>& b : Blocks(x)) {
        std::copy(b.begin(), b.end(), in.begin());
        std::vector<double> sum(kBlock, 0.0);  // over the 64 pairs of L + R
        for (size_t i = 0; i < left.size(); ++i) {
            left[i]->Process(in, el, kBlock);
            right[i]->Process(in, er, kBlock);
            for (int32_t t = 0; t < kBlock; ++t) sum[static_cast<size_t>(t)] += static_cast<double>(el[t]) + er[t];
        }
        std::vector<float>& send = sends.emplace_back(kBlock);  // the mean of (L + R) / 2
        for (size_t t = 0; t < send.size(); ++t) send[t] = static_cast<float>(sum[t] / 128.0);
    }
    const Stereo y = Render(*r, x, kBlock);
    std::vector<float> gains;
    for (int32_t d : r->sources.Delays()) gains.push_back(CentreGain(d));
    const Stereo expected = TwinSides(*r, sends, gains);
    EXPECT_GT(Energy(expected.left), 0.0);
    EXPECT_GT(Energy(expected.right), 0.0);
    EXPECT_LE(test::MaxDifference(y.left, expected.left), 1e-6f * test::Peak(expected.left));
    EXPECT_LE(test::MaxDifference(y.right, expected.right), 1e-6f * test::Peak(expected.right));
}

// Binaural path: each line times its distance gain through its own renderer pair, bit for
// bit as separate left and right renderers give it; the same whichever flag is on.
TEST(VirtualSources, BinauralPathRendersEveryLineAndEitherFlagSelectsIt) {
    Settings on, spinOnly;
    on.spatialization = true;
    spinOnly.spin = true;
    on.pan = spinOnly.pan = 30.0f;
    auto a = MakeCube(on), b = MakeCube(spinOnly);
    const auto x = test::Noise(30 * kBlock, 5);
    const Stereo ya = Render(*a, x, kBlock), yb = Render(*b, x, kBlock);
    EXPECT_EQ(ya.left, yb.left);
    EXPECT_EQ(ya.right, yb.right);

    // Twin: a network with the same design and fresh renderers towards the panned points.
    FDNDecayHouseholderKron twin(a->sources.Delays(), a->sources.DampingA(), a->sources.DampingB(), kBlock);
    std::vector<std::unique_ptr<HRTFIIR>> left, right;
    for (const Point3& p : CubeLattice()) {
        const Point3 d = PanDirection(p, {3.0f, 4.0f, 3.5f}, {0.0f, 30.0f, 0.0f});
        left.push_back(std::make_unique<HRTFIIR>(Database(kRate, kBlock), d, kBlock, 0, 1.0f));
        right.push_back(std::make_unique<HRTFIIR>(Database(kRate, kBlock), d, kBlock, 1, 1.0f));
    }
    Stereo expected;
    SampleBlock in(kBlock), out(kBlock), line(kBlock), el(kBlock), er(kBlock);
    for (const std::vector<float>& blk : Blocks(x)) {
        std::copy(blk.begin(), blk.end(), in.begin());
        twin.Process(in, out, kBlock);
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        for (int32_t i = 0; i < 64; ++i) {
            twin.Line(i).ReadLatest(line, kBlock);
            // The gain as the output stage forms it (float quotient), near the exact one.
            const int32_t delay = a->sources.Delays()[static_cast<size_t>(i)];
            const float g = DistanceGain(64.0f, delay, kRate);
            ASSERT_NEAR(g, CentreGain(delay), 1e-6f * CentreGain(delay));
            for (float& v : line) v *= g;
            left[static_cast<size_t>(i)]->Process(line, el, kBlock);
            right[static_cast<size_t>(i)]->Process(line, er, kBlock);
            for (int32_t t = 0; t < kBlock; ++t) {
                l[static_cast<size_t>(t)] += el[t];
                r[static_cast<size_t>(t)] += er[t];
            }
        }
        expected.left.insert(expected.left.end(), l.begin(), l.end());
        expected.right.insert(expected.right.end(), r.begin(), r.end());
    }
    // The same sums in the same order, through one ring per source: the same bits.
    EXPECT_GT(Energy(expected.left), 0.0);
    EXPECT_EQ(ya.left, expected.left);
    EXPECT_EQ(ya.right, expected.right);
}

TEST(VirtualSources, ResetSilencesEveryPathAndKeepsTheDesign) {
    for (int path = 0; path < 3; ++path) {
        Settings s;
        s.spatialization = path != 2;
        s.spin = path == 1;
        auto r = MakeCube(s);
        Render(*r, test::Noise(10 * kBlock, 9), kBlock);
        const Int32Array delays = r->sources.Delays();
        r->Reset();
        const Stereo y = Render(*r, std::vector<float>(10 * kBlock, 0.0f), kBlock, 0.25f);
        for (size_t k = 0; k < y.left.size(); ++k) {
            ASSERT_EQ(y.left[k], 0.25f) << path;
            ASSERT_EQ(y.right[k], 0.25f) << path;
        }
        EXPECT_EQ(r->sources.Delays(), delays);
    }
}
