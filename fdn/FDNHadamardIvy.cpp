/*
 * Runs a sixteen-line feedback delay network whose per-line input share passes two modulated
 * nested-allpass diffusers and a high shelf before joining the line's mixed tap. Run sends a
 * block's first n mod 4 samples through TickOne and the rest through TickFour or TickEight. For
 * those runs it lends the diffusers to diffuserBanks and the shelf states to shelfLanes, then
 * takes both back afterwards. The tilt (aux1) sets both the shelves and the rotation angles
 * through DesignTilt, which the glide can call between pieces of a block.
 */
#include "fdn/FDNHadamardIvy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"
#include "fdn/ModTables.h"
#include "fdn/ModTap.h"

namespace orlune {

namespace {

// The 0.05 is what puts the tap sweep at a twentieth of `rate`; the diffusers get `rate` itself.
constexpr NetworkModulation::Kind kIvyKind = {NetworkModulation::kLongDepth, 0.05, true, false};
constexpr float kDiffuserDepth = 0.5f;  // fraction of each stage's length
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kQuarterPi = 0.7853981633974483;
// Each line's place in the sweep, in cycles.
constexpr auto kOffsets = NetworkModulation::LineOffsets<FDNHadamardIvy::kLines>();

// The product is formed in double and rounded once, so aux2 = 1 gives 0.70710677f.
float DiffuserGain(float aux2) { return static_cast<float>(static_cast<double>(aux2) * kInvSqrt2); }

// Initial phase in cycles of stage k of diffuser j of line i: the lines a sixteenth of a
// cycle apart, the middle two stages half a cycle from the outer two.
float DiffuserPhase(int32_t line, int32_t j, int32_t k) {
    const float v = (static_cast<float>(k) + static_cast<float>(j)) * 0.5f + static_cast<float>(line) * 0.0625f;
    return v - std::trunc(v);
}

}  // namespace

// mod is built before frame because frame's ring margin is sized from mod.MaxDepth().
FDNHadamardIvy::FDNHadamardIvy(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                               int32_t maxBlock, int32_t sampleRate, const ModParams* p)
    : sampleRate(sampleRate),
      params(*p),
      mod(sampleRate, kIvyKind, p->rate, p->depth),
      glide(sampleRate),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(mod.MaxDepth())) {
    frame.AssertCount(kLines);
    // params already holds *p, so SetModulation returns at its tilt check, and the tilt is
    // designed on the next line instead.
    SetModulation(*p);  // no diffuser exists yet
    DesignTilt(1.0f);
    frame.SetFilterCoefficients(a, b);
    // Made last because each diffuser reads params.aux2, frame.delays and frame.maxBlock.
    CreateDiffusers();
}

FDNHadamardIvy::~FDNHadamardIvy() = default;

// x is delay / 3960, so the first three parts take 616, 464 and 663 parts of 3960 (truncated), and
// the last stage takes the remainder. For delay 3960 that is 616, 464, 663 and 2217. For delay 20
// every part rises to 10, so the sum becomes 40.
std::array<int32_t, 4> FDNHadamardIvy::StageLengths(int32_t delay) {
    const double x = static_cast<double>(delay) * 0.0002525252525252525;  // 1 / 3960
    auto part = [x](double t) { return std::max(10, static_cast<int32_t>(t * x)); };
    const int32_t l00 = part(616.0), l01 = part(464.0), l10 = part(663.0);
    return {l00, l01, l10, std::max(10, delay - (l00 + l01 + l10))};
}

// Diffuser j of line i sits at index 2i + j. Its two stages are that line's lengths 2j and 2j + 1,
// and its ring is sized for the longer of the two.
void FDNHadamardIvy::CreateDiffusers() {
    const float g = DiffuserGain(params.aux2);
    for (int32_t i = 0; i < kLines; ++i) {
        const std::array<int32_t, 4> len = StageLengths(frame.delays[static_cast<size_t>(i)]);
        for (int32_t j = 0; j < kDiffusersPerLine; ++j) {
            const std::vector<int32_t> stageDelays = {len[static_cast<size_t>(2 * j)],
                                                      len[static_cast<size_t>(2 * j + 1)]};
            const int32_t maxDelay = std::max(stageDelays[0], stageDelays[1]);
            diffusers[static_cast<size_t>(i * kDiffusersPerLine + j)] = std::make_unique<IIRFilterAllpassNestedMod>(
                std::vector<float>{g, g}, stageDelays, maxDelay, frame.maxBlock, sampleRate, params.rate,
                kDiffuserDepth, std::vector<float>{DiffuserPhase(i, j, 0), DiffuserPhase(i, j, 1)}, 0, true);
        }
    }
}

// The rings change first. Each diffuser is then re-initialised with its own gain, rate, depth and
// phase offsets, its outer stage at the new length, and its inner stage set afterwards through
// SetLevelDelay.
void FDNHadamardIvy::SetDelays(const Int32Array& delays) {
    frame.SetDelays(delays);
    for (int32_t i = 0; i < kLines; ++i) {
        const std::array<int32_t, 4> len = StageLengths(delays[static_cast<size_t>(i)]);
        for (int32_t j = 0; j < kDiffusersPerLine; ++j) {
            IIRFilterAllpassNestedMod& d = *diffusers[static_cast<size_t>(i * kDiffusersPerLine + j)];
            const int32_t outer = len[static_cast<size_t>(2 * j)], inner = len[static_cast<size_t>(2 * j + 1)];
            d.Init(d.gain, outer, outer, d.maxBlock, d.sampleRate, d.rate, d.depth, d.phaseOffset, d.powerOfTwo);
            d.SetLevelDelay(inner, 1);
        }
    }
}

void FDNHadamardIvy::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

void FDNHadamardIvy::SetModulation(const ModParams& p) {
    // Read before params is overwritten, so the check below compares the new tilt target with the
    // old one.
    const float lastTarget = params.aux1;
    params = p;
    mod.Set(p.rate, p.depth);
    const float g = DiffuserGain(p.aux2);
    ForEachDiffuser([&](IIRFilterAllpassNestedMod& d) {
        for (int32_t stage = 0; stage < 2; ++stage) {
            d.SetModulation(p.rate, kDiffuserDepth, stage);
            d.SetGain(g, stage);
        }
    });
    if (p.aux1 == lastTarget) return;  // designed, or on its way there
    // A glide starts from the tilt currently in force, even when an earlier glide is unfinished.
    // When Retarget returns true, the new tilt is designed at once; otherwise Process's glide
    // moves it there.
    tiltFrom = tilt;
    if (glide.Retarget()) DesignTilt(1.0f);
}

void FDNHadamardIvy::DesignTilt(float t) {
    // t >= 1 takes aux1 exactly rather than the interpolated value. Example: tiltFrom 0, aux1 0.5,
    // t 0.25 gives 0.125.
    tilt = t >= 1.0f ? params.aux1 : tiltFrom + (params.aux1 - tiltFrom) * t;
    DesignShelves();
    DesignRotations();
}

// Line i's shelf sits at 250 Hz + i steps, the top at 0.45 fs or 12 kHz, whichever is
// lower, and cuts aux1 x 36 dB above it.
void FDNHadamardIvy::DesignShelves() {
    const float top = std::min(static_cast<float>(static_cast<double>(sampleRate / 2) * 0.9), 12000.0f);
    const float step = (top - 250.0f) * 0.0625f;
    const float gainDb = tilt * -36.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        const float f = static_cast<float>(i) * step + 250.0f;
        shelves[static_cast<size_t>(i)].SetParams(IIRFilterBiquad::kHighShelf, gainDb, f, static_cast<float>(sampleRate),
                                                  0.70710677f);
    }
}

// Stage s turns by pi/4 (1 - s^2 aux1^2 / 16), read from the nearest table entry.
void FDNHadamardIvy::DesignRotations() {
    const ModTables& tables = ModTables::Get();
    // Only the tilt's size counts, so negative and positive aux1 give the same angles.
    const float u = std::fabs(tilt);
    for (int32_t s = 0; s < kStages; ++s) {
        const float fs = static_cast<float>(s);
        // Example: s = 3 at tilt 1 gives t = 9/16, so theta = (7/16)(pi/4), about 0.344 rad. Stage
        // 0 always keeps pi/4.
        const float t = fs * 0.0625f * u * fs * u;
        const auto theta = static_cast<float>(kQuarterPi - static_cast<double>(t) * kQuarterPi);
        const int32_t k = ModTables::AngleIndex(theta);
        rotationCos[static_cast<size_t>(s)] = tables.Cosine(k);
        rotationSin[static_cast<size_t>(s)] = tables.Sine(k);
    }
}

void FDNHadamardIvy::SetModPhase(double samplePos) {
    mod.SetModPhase(samplePos);
    ForEachDiffuser([samplePos](IIRFilterAllpassNestedMod& d) { d.SetModPhase(samplePos); });
}

void FDNHadamardIvy::Mix(float v[kLines]) const {
    float scratch[kLines];
    // The stages ping-pong between v and scratch; after each stage the pointers swap.
    float* from = v;
    float* to = scratch;
    for (int32_t s = 0; s < kStages; ++s) {
        fdn::RotationStage(from, to, kLines, rotationCos[static_cast<size_t>(s)], rotationSin[static_cast<size_t>(s)]);
        std::swap(from, to);
    }
    static_assert(kStages % 2 == 0, "an even number of stages leaves the result in v");
}

void FDNHadamardIvy::Reset() {
    IIRFilter::Reset();
    frame.Clear();
    interpState.fill(0.0f);
    for (IIRFilterBiquad& s : shelves) s.Reset();
    // A tilt that was gliding takes its target now.
    if (glide.Reset()) DesignTilt(1.0f);
    ForEachDiffuser([](IIRFilterAllpassNestedMod& d) { d.Reset(); });
}

float FDNHadamardIvy::TickOne(float x) {
    // The 1/16 scale is the line's equal share of the input. Each line reads the shared input ring
    // at its own delay through DelayedInput.
    frame.WriteInput(x * 0.0625f);
    const float phase = mod.ModPhase(), depth = mod.CurrentDepth();
    float v[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        // Each line sits at its own point on the triangle, so the taps sweep out of step with one
        // another. interpState[k] carries line k's allpass interpolator from sample to sample.
        const float m = NetworkModulation::TriangleShape(phase, i, kLines) * depth;
        const auto k = static_cast<size_t>(i);
        v[i] = fdn::ReadTapAllpass(frame.lines[k], frame.readPos[k], m, interpState[k]);
    }
    Mix(v);
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        float u = frame.DelayedInput(i);
        // Diffuser 0 then diffuser 1 of line i (indices 2i and 2i + 1), then the shelf; all three
        // lie outside the feedback loop.
        u = diffusers[static_cast<size_t>(i * kDiffusersPerLine)]->Tick(u);
        u = diffusers[static_cast<size_t>(i * kDiffusersPerLine + 1)]->Tick(u);
        u = shelves[static_cast<size_t>(i)].Tick(u);
        // The damped sum is both what the line stores and what the line gives to the output.
        const float w = frame.Damp(i, u + v[i]);
        frame.WriteLine(i, w);
        sum += w;
    }
    // The rings advance before the oscillator, once every line has written.
    frame.Advance(1);
    mod.Advance();
    return sum;
}

void FDNHadamardIvy::Diffuse4(Float4* rows) {
    for (int32_t j = 0; j < kDiffusersPerLine; ++j) {
        // j is the outer loop, so diffuser 1 of every line receives diffuser 0's output, which has
        // been written back into the same rows.
        for (int32_t half = 0; half < kLines / AllpassNestedBank::kChains; ++half) {
            diffuserBanks[static_cast<size_t>(j * 2 + half)].Tick4(rows + half * AllpassNestedBank::kChains);
        }
    }
}

Float4 FDNHadamardIvy::TickFour(Float4 x) {
    // Each Float4 here holds four consecutive samples; row i is line i.
    frame.WriteInput4(x * 0.0625f);
    const Float4 phases = mod.PhaseLanes(), depths = mod.DepthLanes();
    Float4 v[kLines], scratch[kLines];
    for (int32_t g = 0; g < kLines; g += 4) {
        Float4 m[4];
        for (int32_t r = 0; r < 4; ++r) m[r] = NetworkModulation::TriangleShape4(phases, g + r, kLines) * depths;
        const auto k = static_cast<size_t>(g);
        fdn::ReadTapAllpassGroup4(&frame.lines[k], &frame.readPos[k], m, &interpState[k], v + g);
    }
    // After the loop `from` points back at v, which holds the mixed taps.
    Float4* from = v;
    Float4* to = scratch;
    for (int32_t s = 0; s < kStages; ++s) {
        fdn::RotationStage(from, to, kLines, rotationCos[static_cast<size_t>(s)], rotationSin[static_cast<size_t>(s)]);
        std::swap(from, to);
    }
    // Each line's input through its diffuser 0, then its diffuser 1, eight lines side by
    // side (row i: line i over the four samples).
    Float4 diffused[kLines];
    for (int32_t i = 0; i < kLines; ++i) diffused[i] = frame.DelayedInput4(i);
    Diffuse4(diffused);
    Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t g = 0; g < kLines / 4; ++g) {
        Float4 rows[4] = {diffused[4 * g], diffused[4 * g + 1], diffused[4 * g + 2], diffused[4 * g + 3]};
        // The shelves run four lines at a time, one sample after the other.
        BiquadLanes& shelf = shelfLanes[static_cast<size_t>(g)];
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
        for (Float4& sample : rows) sample = shelf.Tick(sample);
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
        // As in TickOne, the mixed tap is added before damping.
        for (int32_t r = 0; r < 4; ++r) rows[r] += from[4 * g + r];
        frame.DampGroup4(4 * g, rows);
        for (int32_t r = 0; r < 4; ++r) {
            frame.WriteLine4(4 * g + r, rows[r]);
            sum += rows[r];
        }
    }
    frame.Advance(4);
    mod.AdvanceFour();
    return sum;
}

// TickFour on eight lanes (AVX2), each lane rounding as TickFour's: each line's diffusers
// take its eight samples as two runs of four, in time order, the shelves run eight lines
// at a time as two sets of four.
ORLUNE_AVX2_KERNEL void FDNHadamardIvy::TickEight(const float* x, float* y) {
    frame.WriteInput8(LoadFloat8(x) * 0.0625f);
    const Float8 phases = mod.PhaseLanes8(), depths = mod.DepthLanes8();
    Float8 v[kLines], scratch[kLines];
    // Each Float8 holds eight consecutive samples of one line.
    for (int32_t g = 0; g < kLines; g += 8) {
        Float8 m[8];
        for (int32_t r = 0; r < 8; ++r) {
            m[r] = NetworkModulation::TriangleShape8(phases, kOffsets[static_cast<size_t>(g + r)]) * depths;
        }
        const auto k = static_cast<size_t>(g);
        fdn::ReadTapAllpassGroup8(&frame.lines[k], &frame.readPos[k], m, &interpState[k], v + g);
    }
    Float8* from = v;
    Float8* to = scratch;
    for (int32_t s = 0; s < kStages; ++s) {
        fdn::RotationStage(from, to, kLines, rotationCos[static_cast<size_t>(s)], rotationSin[static_cast<size_t>(s)]);
        std::swap(from, to);
    }
    // Each line's input through its diffusers, the earlier four samples before the later four.
    Float4 early[kLines], late[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        const Float8 u = frame.DelayedInput8(i);
        // The diffuser banks work on four samples at a time, so the earlier half runs first to
        // keep the allpass states in time order.
        early[i] = LowFloat4(u);
        late[i] = HighFloat4(u);
    }
    Diffuse4(early);
    Diffuse4(late);
    Float8 sum = SplatFloat8(0.0f);
    for (int32_t g = 0; g < kLines / 8; ++g) {
        Float8 rows[8];  // row r: line 8g + r over the eight samples
        for (int32_t r = 0; r < 8; ++r) rows[r] = ConcatFloat4(early[8 * g + r], late[8 * g + r]);
        BiquadLanes& low = shelfLanes[static_cast<size_t>(2 * g)];
        BiquadLanes& high = shelfLanes[static_cast<size_t>(2 * g + 1)];
        Transpose8x8(rows);
        for (Float8& sample : rows) sample = ConcatFloat4(low.Tick(LowFloat4(sample)), high.Tick(HighFloat4(sample)));
        Transpose8x8(rows);
        for (int32_t r = 0; r < 8; ++r) rows[r] += from[8 * g + r];
        frame.DampGroup8(8 * g, rows);
        for (int32_t r = 0; r < 8; ++r) {
            frame.WriteLine8(8 * g + r, rows[r]);
            sum += rows[r];
        }
    }
    StoreFloat8(y, sum);
    frame.Advance(8);
    // Two four-sample advances cover the eight samples.
    mod.AdvanceFour();
    mod.AdvanceFour();
}

void FDNHadamardIvy::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    // Empty blocks return before BeginBlock, so the modulation sees no block.
    if (nFrames <= 0) return;
    mod.BeginBlock(nFrames);
    // Run receives the block as (offset, count) pieces, and DesignTilt receives the glide's
    // fraction t. The shelves and rotations can therefore change between pieces.
    glide.Run(
        nFrames, [&](int32_t offset, int32_t count) { Run(in.data() + offset, out.data() + offset, count); },
        [this](float t) { DesignTilt(t); });
    mod.EndBlock();
}

void FDNHadamardIvy::Run(const float* in, float* out, int32_t nFrames) {
    // Example: 13 frames with wide lanes gives one TickOne, one TickEight at 1 and one TickFour at
    // 9. Without wide lanes it gives TickFour at 1, 5 and 9. The four-sample loop relies on
    // nFrames - head being a multiple of 4.
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    if (head < nFrames) {
        // The groups continue from where the one-sample head left the diffusers' phases and
        // the shelves' states, and hand both back at the end, so the next block may start
        // either way.
        ForEachDiffuser([](IIRFilterAllpassNestedMod& d) { d.PreparePhases4(); });
        for (int32_t j = 0; j < kDiffusersPerLine; ++j) {
            for (int32_t half = 0; half < kLines / AllpassNestedBank::kChains; ++half) {
                IIRFilterAllpassNestedMod* column[AllpassNestedBank::kChains];
                for (int32_t c = 0; c < AllpassNestedBank::kChains; ++c) {
                    const int32_t line = half * AllpassNestedBank::kChains + c;
                    column[c] = diffusers[static_cast<size_t>(line * kDiffusersPerLine + j)].get();
                }
                diffuserBanks[static_cast<size_t>(j * 2 + half)].Begin(column, AllpassNestedBank::Family::kLinear);
            }
        }
        // Shelf states go into lanes only for the grouped run; ScatterLanes below writes them back
        // for TickOne.
        GatherLanes(shelfLanes, shelves.data());
        int32_t k = head;
        if (frame.WideLanesFit()) {
            for (; k + 8 <= nFrames; k += 8) TickEight(in + k, out + k);
        }
        for (; k < nFrames; k += 4) StoreFloat4(out + k, TickFour(LoadFloat4(in + k)));
        for (AllpassNestedBank& bank : diffuserBanks) bank.End();
        ForEachDiffuser([](IIRFilterAllpassNestedMod& d) { d.RestorePhase(); });
        ScatterLanes(shelfLanes, shelves.data());
    }
}

}  // namespace orlune
