#pragma once
// Chain of modulated allpass stages whose delayed path runs through the next stage.
//
// Each stage keeps its input ring X (base input history) and output ring Y (base output
// history), both of one length, with Y's write index as their one position; its own gain,
// delay D and triangle LFO moving the read by m (0 .. depthSamples) samples. The head is
// the object the owner holds; each stage owns the next (deleted with it).
//
// Two interpolation families share all data:
//  - linear (Tick, TickWrap, Tick4): read at D + 1 − m, linear interpolation; Process uses
//    these;
//  - allpass (TickAllpass, Tick4Allpass): read at D + m, first-order allpass interpolation
//    with per-ring states apStateY/apStateX (four-lane: quadState of a two-stage chain).
//    At a whole-sample offset the read is the sample itself and the state becomes it
//    (AllpassStep), so a state zeroed while the rings hold sound (Init, SetLevelDelay)
//    cannot leave an error ringing at the Nyquist frequency while the offset stands still.
// Each stage's LFO phase is a fixed-point count (lfo, TimelinePhase) that every tick,
// scalar or four-lane, reads and advances: the phase a sample sees depends only on the
// samples counted since the phase was set, never on how they were cut into blocks or ticks,
// so a chain locked to a host position stays where it would stand had it run from position
// 0. `phase` and `lanePhases` are float views of it (this sample; the next four) for
// readers: the scalar ticks and SetModPhase keep them current, PreparePhases4 and
// RestorePhase (or the ...All forms) bring them up to date after four-lane ticks. Owners
// that mix the families hand over the allpass family's interpolator states with
// PackQuadState/UnpackQuadState.
// Tick, Tick4, TickAllpass and Tick4Allpass wrap with the ring mask, so they need a chain
// built with powerOfTwo; TickWrap serves the others. Nothing allocates after set-up (the
// constructor, Init, SetLevelDelay). Process may run in place; blocks of 1 .. maxBlock.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"
#include "dsp/TimelinePhase.h"
#include "dsp/TriangleWave.h"

namespace orlune {

class IIRFilterAllpassNestedMod : public IIRFilter {
public:
    float apStateY = 0.0f;  // allpass-interpolator state of the Y read (scalar ticks)
    float apStateX = 0.0f;  // and of the X read
    // Four-lane interpolator states of a two-stage chain, kept by its head:
    // {head Y state, head X state, inner Y state, inner X state}.
    alignas(16) float quadState[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool powerOfTwo = false;
    int32_t maxBlock = 0;
    int32_t sampleRate = 0;
    float gain = 0.0f;
    Float4 gainLanes = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t delay = 0;
    int32_t maxDelay = 0;
    int32_t level = 0;        // index in the chain, 0 = head
    int32_t stagesToEnd = 1;  // stages from this one to the end
    bool isLast = true;
    std::unique_ptr<IIRFilterAllpassNestedMod> next;  // inner stage, owned
    float phaseOffset = 0.0f;  // cycles
    TimelinePhase lfo;         // LFO phase, cycles, stepping phaseInc per sample
    float phase = 0.0f;        // view: the LFO phase of the next sample, cycles
    float phaseInc = 0.0f;     // rate / sampleRate
    float rate = 0.0f;         // Hz
    float depth = 0.0f;        // fraction of the delay
    int32_t depthSamples = 0;  // trunc(ceil(delay · depth))
    Int4 maskLanes = {0, 0, 0, 0};
    Float4 lanePhases = {0.0f, 0.0f, 0.0f, 0.0f};  // view: the phases of the next four samples
    Float4 depthLanes = {0.0f, 0.0f, 0.0f, 0.0f};  // (float) depthSamples

    // Builds stage `level` from entry `level` of gains, delays and phaseOffsets (one entry
    // per stage), then, unless it is the last, its inner stage. Owners pass level 0.
    IIRFilterAllpassNestedMod(const std::vector<float>& gains, const std::vector<int32_t>& delays, int32_t maxDelay,
                              int32_t maxBlock, int32_t sampleRate, float rate, float depth,
                              const std::vector<float>& phaseOffsets, int32_t level, bool powerOfTwo);

    // Sets up this stage only: ring length trunc(ceil(maxDelay·depth) + maxDelay +
    // maxBlock + 5) (next power of two with powerOfTwo; the recent past kept behind the
    // position, which becomes 0, when the length changes),
    // settings, phase = phaseOffset, scalar interpolator states 0.
    void Init(float gain, int32_t delay, int32_t maxDelay, int32_t maxBlock, int32_t sampleRate, float rate, float depth,
              float phaseOffset, bool powerOfTwo);

    // Stage `level` steps down the chain (0 = this one), or null when the chain is shorter.
    IIRFilterAllpassNestedMod* StageAt(int32_t levelFromHere);

    // Re-initialises stage `level` for exactly this delay (ring resized, LFO restarted).
    void SetLevelDelay(int32_t newDelay, int32_t levelFromHere);
    void SetGain(float newGain, int32_t levelFromHere = 0);
    // New rate and depth for stage `level`; rings and phases stay.
    void SetModulation(float newRate, float newDepth, int32_t levelFromHere = 0);
    // Every stage from here inward: the LFO where it would stand at the host sample position
    // had it run from its offset at position 0 (phaseInc x samplePos + phaseOffset).
    void SetModPhase(double samplePos);

    // The views (phase, lanePhases) of this stage and its inner stage brought up to date
    // with the count: before a run of four-lane ticks and after it, the two being the same.
    void PreparePhases4();
    void PreparePhasesAll();  // the same for every stage from here inward
    void RestorePhase();
    void RestorePhaseAll();
    void UnpackQuadState();    // quadState into the scalar states of this and the inner stage
    void PackQuadState();      // the scalar states of this and the inner stage into quadState

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Zeroes both rings and every interpolator state of this stage and those below it;
    // phases, positions and settings stay.
    void Reset() override;

    // One sample, linear family, mask wrapping.
    float Tick(float x) {
        const Excursion e = AdvanceScalar();
        const int32_t w = outputHistory.writeIndex, mask = outputHistory.mask;
        float* Y = outputHistory.samples.data();
        float* X = inputHistory.samples.data();
        const int32_t a = (w - delay + e.mi) & mask;
        const int32_t b = (a - 1) & mask;
        const float yd = Y[b] + e.f * (Y[a] - Y[b]);
        const float xd = X[b] + e.f * (X[a] - X[b]);
        const float y = next ? next->Tick(xd - gain * yd) + gain * x : gain * (x - yd) + xd;
        Y[w] = y;
        X[w] = x;
        outputHistory.writeIndex = (w + 1) & mask;
        return y;
    }

    // One sample, linear family, modulo wrapping (rings of any length).
    float TickWrap(float x) {
        const Excursion e = AdvanceScalar();
        const int32_t w = outputHistory.writeIndex, L = outputHistory.length;
        float* Y = outputHistory.samples.data();
        float* X = inputHistory.samples.data();
        const int32_t a = Wrap(L - delay + w + e.mi, L);
        const int32_t b = Wrap(L - delay + w + e.mi - 1, L);
        const float yd = Y[b] + e.f * (Y[a] - Y[b]);
        const float xd = X[b] + e.f * (X[a] - X[b]);
        const float y = next ? next->TickWrap(xd - gain * yd) + gain * x : gain * (x - yd) + xd;
        Y[w] = y;
        X[w] = x;
        outputHistory.writeIndex = (w + 1 == L) ? 0 : w + 1;
        return y;
    }

    // One sample, allpass family, mask wrapping.
    float TickAllpass(float x) {
        const Excursion e = AdvanceScalar();
        const int32_t w = outputHistory.writeIndex, mask = outputHistory.mask;
        float* Y = outputHistory.samples.data();
        float* X = inputHistory.samples.data();
        const int32_t a = (w - delay - e.mi) & mask;
        const int32_t b = (a - 1) & mask;
        const float c = (1.0f - e.f) / (1.0f + e.f);
        const float yd = AllpassStep(Y[a], Y[b], e.f, c, apStateY);
        const float xd = AllpassStep(X[a], X[b], e.f, c, apStateX);
        const float y = next ? next->TickAllpass(xd - gain * yd) + gain * x : gain * (x - yd) + xd;
        Y[w] = y;
        X[w] = x;
        outputHistory.writeIndex = (w + 1) & mask;
        return y;
    }

    // Four consecutive samples through this stage and those below, linear family, with
    // the lane phases. All reads of a stage precede its writes.
    Float4 Tick4(Float4 x) {
        const Lanes l = AdvanceLanes(+1);
        const int32_t w = outputHistory.writeIndex;
        float* Y = outputHistory.samples.data();
        float* X = inputHistory.samples.data();
        Float4 ya, yb, xa, xb;
        ReadTaps(Y, l, ya, yb);
        ReadTaps(X, l, xa, xb);
        const Float4 yd = yb + l.f * (ya - yb);
        const Float4 xd = xb + l.f * (xa - xb);
        const Float4 y = next ? next->Tick4(xd - gainLanes * yd) + gainLanes * x : gainLanes * (x - yd) + xd;
        WriteFour(x, y, w);
        return y;
    }

    // Four consecutive samples through a two-stage chain (this stage and its inner, last
    // stage; this stage alone when it has none), allpass family, interpolator states taken
    // from and left in quadState. Equals four TickAllpass calls when every read lies at
    // least four samples back (D + m >= 4).
    Float4 Tick4Allpass(Float4 x) {
        const Lanes o = AdvanceLanes(-1);
        const int32_t wO = outputHistory.writeIndex;
        const float* YO = outputHistory.samples.data();
        const float* XO = inputHistory.samples.data();
        const Float4 cO = (1.0f - o.f) / (1.0f + o.f);
        Float4 yoa, yob, xoa, xob;
        ReadTaps(YO, o, yoa, yob);
        ReadTaps(XO, o, xoa, xob);
        Float4 yd = {0.0f, 0.0f, 0.0f, 0.0f}, xd = yd;
        float sY = quadState[0], sX = quadState[1];
        if (!next) {
            for (int k = 0; k < 4; ++k) {
                yd[k] = AllpassStep(yoa[k], yob[k], o.f[k], cO[k], sY);
                xd[k] = AllpassStep(xoa[k], xob[k], o.f[k], cO[k], sX);
            }
            quadState[0] = sY;
            quadState[1] = sX;
            const Float4 y = gainLanes * (x - yd) + xd;
            WriteFour(x, y, wO);
            return y;
        }
        IIRFilterAllpassNestedMod& in = *next;
        const Lanes i = in.AdvanceLanes(-1);
        const int32_t wI = in.outputHistory.writeIndex;
        const float* YI = in.outputHistory.samples.data();
        const float* XI = in.inputHistory.samples.data();
        const Float4 cI = (1.0f - i.f) / (1.0f + i.f);
        Float4 yia, yib, xia, xib;
        ReadTaps(YI, i, yia, yib);
        ReadTaps(XI, i, xia, xib);
        Float4 iyd = yd, ixd = yd;
        float tY = quadState[2], tX = quadState[3];
        for (int k = 0; k < 4; ++k) {
            yd[k] = AllpassStep(yoa[k], yob[k], o.f[k], cO[k], sY);
            xd[k] = AllpassStep(xoa[k], xob[k], o.f[k], cO[k], sX);
            iyd[k] = AllpassStep(yia[k], yib[k], i.f[k], cI[k], tY);
            ixd[k] = AllpassStep(xia[k], xib[k], i.f[k], cI[k], tX);
        }
        quadState[0] = sY;
        quadState[1] = sX;
        quadState[2] = tY;
        quadState[3] = tX;
        const Float4 u = xd - gainLanes * yd;
        const Float4 v = in.gainLanes * (u - iyd) + ixd;
        in.WriteFour(u, v, wI);
        const Float4 y = v + gainLanes * x;
        WriteFour(x, y, wO);
        return y;
    }

    // Four two-stage chains side by side, allpass family: rows[r] (four consecutive samples)
    // goes through chains[r] exactly as chains[r]->Tick4Allpass(rows[r]) would take it. The
    // interpolators' recursions run with the chains in the lanes, one time step after
    // another, so the four chains' steps overlap instead of waiting on each other. Chains
    // of another length each take their own Tick4Allpass.
    static void Tick4AllpassQuad(IIRFilterAllpassNestedMod* const chains[4], Float4 rows[4]);

private:
    struct Excursion {
        int32_t mi;  // whole samples of the excursion
        float f;     // its fraction
    };
    struct Lanes {
        Int4 a, b;    // ring positions of the two taps of each lane
        Float4 f;     // interpolation fractions
        bool run;     // a and b are a[0] .. a[0] + 3 and one less, without wrapping
    };

    static int32_t Wrap(int32_t i, int32_t L) { return ((i % L) + L) % L; }

    // One step of the allpass interpolator between x0 (the sample at the read position) and
    // x1 (one sample older) at fraction f, c = (1 - f) / (1 + f): c (x0 - state) + x1, kept
    // in state. At f = 0 the result is x0 and the state becomes x0: c = 1 would put the pole
    // on the unit circle and keep an old difference flipping sign every sample for ever.
    static float AllpassStep(float x0, float x1, float f, float c, float& state) {
        state = f == 0.0f ? x0 : c * (x0 - state) + x1;
        return state;
    }

    // Triangle of the current phase times the depth, then the phase advances by one sample.
    Excursion AdvanceScalar() {
        const float t = TriangleWave(lfo.Cycles());
        lfo.Advance();
        phase = lfo.Cycles();
        const float m = t * static_cast<float>(depthSamples);
        const int32_t mi = static_cast<int32_t>(m);
        return {mi, m - static_cast<float>(mi)};
    }

    // The phases of the next four samples.
    Float4 NextPhases() const { return Float4{lfo.Cycles(0), lfo.Cycles(1), lfo.Cycles(2), lfo.Cycles(3)}; }

    // The four lanes' excursions; the phase advances by four samples. sign +1 reads at
    // w + k − D + mi (linear family), −1 at w + k − D − mi (allpass family).
    Lanes AdvanceLanes(int sign) {
        const Float4 t = TriangleWave4(NextPhases());
        lfo.Advance(4);
        const Float4 m = t * depthLanes;
        const Int4 mi = TruncToInt4(m);
        const Int4 base = SplatInt4(outputHistory.writeIndex - delay) + Int4{0, 1, 2, 3};
        const Int4 a = (sign > 0 ? base + mi : base - mi) & maskLanes;
        // The excursion moves a sample every few hundred, so the four reads are nearly always
        // one contiguous run: then two plain loads replace eight scalar ones.
        const bool sameExcursion = _mm_movemask_epi8((__m128i)(mi == SplatInt4(mi[0]))) == 0xFFFF;
        const bool run = sameExcursion && a[0] >= 1 && a[0] + 3 <= outputHistory.mask;
        return {a, (a - 1) & maskLanes, m - ToFloat4(mi), run};
    }

    static Float4 Gather(const float* ring, Int4 idx) { return Float4{ring[idx[0]], ring[idx[1]], ring[idx[2]], ring[idx[3]]}; }

    // The four lanes' taps at a (xa) and b (xb) from one ring.
    static void ReadTaps(const float* ring, const Lanes& l, Float4& xa, Float4& xb) {
        if (l.run) {
            xa = LoadFloat4(ring + l.a[0]);
            xb = LoadFloat4(ring + l.a[0] - 1);
        } else {
            xa = Gather(ring, l.a);
            xb = Gather(ring, l.b);
        }
    }

    // Stores four inputs and outputs at w .. w + 3 and advances the position by four.
    void WriteFour(Float4 x, Float4 y, int32_t w) {
        float* Y = outputHistory.samples.data();
        float* X = inputHistory.samples.data();
        const int32_t mask = outputHistory.mask;
        if (w + 4 <= outputHistory.length) {
            StoreFloat4(X + w, x);
            StoreFloat4(Y + w, y);
        } else {
            for (int k = 0; k < 4; ++k) {
                X[(w + k) & mask] = x[k];
                Y[(w + k) & mask] = y[k];
            }
        }
        outputHistory.writeIndex = (w + 4) & mask;
    }

    // The views brought up to date with the count.
    void RefreshViews() {
        phase = lfo.Cycles();
        lanePhases = NextPhases();
    }
};

}  // namespace orlune
