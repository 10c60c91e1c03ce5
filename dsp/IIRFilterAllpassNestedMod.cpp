/*
 * Builds and drives a chain of modulated nested allpass stages, each stage owning the next through
 * `next`. The constructor recurses one stage per vector entry, and each stage calls Init to size
 * its two rings and start its LFO. The setters reach a stage through StageAt and keep its
 * four-lane copies (gainLanes, depthLanes) in step with the scalar values. Process uses modulo
 * scalar ticks for rings of any length; for power-of-two rings it runs four-lane linear ticks,
 * finishes the remainder with scalar ticks, and then refreshes every stage's phase views.
 * Tick4AllpassQuad runs four two-stage chains at once.
 */
#include "dsp/IIRFilterAllpassNestedMod.h"

namespace orlune {

IIRFilterAllpassNestedMod::IIRFilterAllpassNestedMod(const std::vector<float>& gains, const std::vector<int32_t>& delays,
                                                     int32_t maxDelayIn, int32_t maxBlockIn, int32_t sampleRateIn,
                                                     float rateIn, float depthIn, const std::vector<float>& phaseOffsets,
                                                     int32_t levelIn, bool powerOfTwoIn)
    : level(levelIn),
      stagesToEnd(static_cast<int32_t>(gains.size()) - levelIn),
      isLast(static_cast<size_t>(levelIn) + 1 >= delays.size()) {
    // Entry `level` of each vector feeds this stage, so gains, delays and phaseOffsets each need
    // an entry for every stage; the recursion stops once level + 1 reaches the size of delays.
    const size_t i = static_cast<size_t>(levelIn);
    Init(gains[i], delays[i], maxDelayIn, maxBlockIn, sampleRateIn, rateIn, depthIn, phaseOffsets[i], powerOfTwoIn);
    if (!isLast) {
        next = std::make_unique<IIRFilterAllpassNestedMod>(gains, delays, maxDelayIn, maxBlockIn, sampleRateIn, rateIn,
                                                           depthIn, phaseOffsets, levelIn + 1, powerOfTwoIn);
    }
}

void IIRFilterAllpassNestedMod::Init(float gainIn, int32_t delayIn, int32_t maxDelayIn, int32_t maxBlockIn,
                                     int32_t sampleRateIn, float rateIn, float depthIn, float phaseOffsetIn,
                                     bool powerOfTwoIn) {
    powerOfTwo = powerOfTwoIn;
    // For example, maxDelay 100, depth 0.5 and maxBlock 64 give 50 + 100 + 64 + 1 + 4 = 219
    // samples, and powerOfTwo raises this to 256; the ceil term leaves room for the furthest LFO
    // excursion.
    const float span = std::ceil(static_cast<float>(maxDelayIn) * depthIn) + static_cast<float>(maxDelayIn) +
                       static_cast<float>(maxBlockIn) + 1.0f + 4.0f;
    int32_t length = std::max(static_cast<int32_t>(span), 1);
    if (powerOfTwo) length = RingMask(length) + 1;
    // Y's write index is the position of both rings: a ring resized while it plays keeps
    // its recent past behind it.
    inputHistory.writeIndex = outputHistory.writeIndex;
    outputHistory.ResizeKeepingRecent(length);
    inputHistory.ResizeKeepingRecent(length);

    gain = gainIn;
    // The four-lane ticks read gainLanes, not gain, so every change to gain must splat it again,
    // as SetGain does.
    gainLanes = SplatFloat4(gainIn);
    maxBlock = maxBlockIn;
    sampleRate = sampleRateIn;
    delay = delayIn;
    maxDelay = maxDelayIn;

    rate = rateIn;
    // This is the step in cycles per sample: 0.5 Hz at 48000 Hz gives about 1.04e-5.
    phaseInc = rateIn / static_cast<float>(sampleRateIn);
    phaseOffset = phaseOffsetIn;
    lfo.SetStep(static_cast<double>(phaseInc));
    // SetCycles puts the LFO back at the stage's offset, so every Init, including the one
    // SetLevelDelay makes, restarts the modulation.
    lfo.SetCycles(static_cast<double>(phaseOffset));
    depth = depthIn;

    // The excursion follows the current delay, not maxDelay: delay 100 at depth 0.3 gives at most
    // 30 samples.
    depthSamples = static_cast<int32_t>(std::ceil(static_cast<float>(delayIn) * depthIn));
    apStateY = apStateX = 0.0f;
    depthLanes = SplatFloat4(static_cast<float>(depthSamples));
    RefreshViews();
    // This must come after the resize, because the four-lane indices have to wrap with the new
    // ring's mask.
    maskLanes = SplatInt4(outputHistory.mask);
}

IIRFilterAllpassNestedMod* IIRFilterAllpassNestedMod::StageAt(int32_t levelFromHere) {
    // A negative level and a level past the last stage both give null, so the setters do nothing
    // for them.
    if (levelFromHere < 0) return nullptr;
    IIRFilterAllpassNestedMod* s = this;
    for (int32_t k = 0; k < levelFromHere && s != nullptr; ++k) s = s->next.get();
    return s;
}

void IIRFilterAllpassNestedMod::SetLevelDelay(int32_t newDelay, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        // newDelay serves as both delay and maxDelay, so the rings are sized for exactly this
        // delay; gain, rate, depth and offset are carried over from the stage itself.
        s->Init(s->gain, newDelay, newDelay, s->maxBlock, s->sampleRate, s->rate, s->depth, s->phaseOffset, s->powerOfTwo);
    }
}

void IIRFilterAllpassNestedMod::SetGain(float newGain, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        s->gain = newGain;
        s->gainLanes = SplatFloat4(newGain);
    }
}

void IIRFilterAllpassNestedMod::SetModulation(float newRate, float newDepth, int32_t levelFromHere) {
    if (IIRFilterAllpassNestedMod* s = StageAt(levelFromHere)) {
        s->rate = newRate;
        s->depth = newDepth;
        s->phaseInc = newRate / static_cast<float>(s->sampleRate);
        s->lfo.SetStep(static_cast<double>(s->phaseInc));  // runs on from where it stands
        s->RefreshViews();
        // The excursion is recomputed from the stage's present delay, while the ring keeps the
        // length Init gave it.
        s->depthSamples = static_cast<int32_t>(std::ceil(static_cast<float>(s->delay) * newDepth));
        s->depthLanes = SplatFloat4(static_cast<float>(s->depthSamples));
    }
}

void IIRFilterAllpassNestedMod::SetModPhase(double samplePos) {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) {
        // Each stage adds its own phaseOffset to the same host position, so the stages keep their
        // phase relations.
        s->lfo.SetFromPosition(samplePos, static_cast<double>(s->phaseOffset));
        s->RefreshViews();
    }
}

void IIRFilterAllpassNestedMod::PreparePhases4() {
    // Only this stage and its inner one are refreshed: these are the two stages a Tick4Allpass
    // call advances.
    RefreshViews();
    if (next) next->RefreshViews();
}

void IIRFilterAllpassNestedMod::PreparePhasesAll() {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) s->RefreshViews();
}

void IIRFilterAllpassNestedMod::RestorePhase() { PreparePhases4(); }

void IIRFilterAllpassNestedMod::RestorePhaseAll() { PreparePhasesAll(); }

void IIRFilterAllpassNestedMod::UnpackQuadState() {
    apStateY = quadState[0];
    apStateX = quadState[1];
    if (next) {
        next->apStateY = quadState[2];
        next->apStateX = quadState[3];
    }
}

void IIRFilterAllpassNestedMod::PackQuadState() {
    quadState[0] = apStateY;
    quadState[1] = apStateX;
    if (next) {
        quadState[2] = next->apStateY;
        quadState[3] = next->apStateX;
    }
}

void IIRFilterAllpassNestedMod::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    if (!powerOfTwo) {
        // A ring whose length is not a power of two cannot wrap with the mask, so every sample
        // goes through TickWrap's modulo indexing.
        for (int32_t i = 0; i < n; ++i) out[i] = TickWrap(in[i]);
        return;
    }
    // With n = 10, n4 = 8: two Tick4 calls cover samples 0 to 7, and Tick handles samples 8 and 9.
    const int32_t n4 = n - n % 4;
    for (int32_t i = 0; i < n4; i += 4) StoreFloat4(out.data() + i, Tick4(LoadFloat4(in.data() + i)));
    for (int32_t i = n4; i < n; ++i) out[i] = Tick(in[i]);
    // Tick4 advances the LFO count without touching phase or lanePhases, so every stage's views
    // are brought up to date here.
    PreparePhasesAll();
}

namespace {

// Lane by lane: a where m is set, else b.
inline Float4 Select(Int4 m, Float4 a, Float4 b) { return (Float4)(((Int4)a & m) | ((Int4)b & ~m)); }

// AllpassStep through four time steps with the chains in the lanes: x0[k], x1[k] and f[k]
// hold step k of every chain; x0[k] is replaced by the step's result.
inline void AllpassSteps(Float4 x0[4], const Float4 x1[4], const Float4 f[4], const Float4 c[4], Float4& state) {
    for (int k = 0; k < 4; ++k) {
        // Where f is zero the lane takes x0 as both result and state, the lane form of
        // AllpassStep. The state passes from step k to step k + 1, because the recursion runs in
        // time order.
        state = Select(f[k] == 0.0f, x0[k], c[k] * (x0[k] - state) + x1[k]);
        x0[k] = state;
    }
}

}  // namespace

void IIRFilterAllpassNestedMod::Tick4AllpassQuad(IIRFilterAllpassNestedMod* const chains[4], Float4 rows[4]) {
    for (int r = 0; r < 4; ++r) {
        // If any chain lacks an inner stage or has more than two stages, all four chains fall back
        // to their own Tick4Allpass, so the lane layout below only ever meets two-stage chains.
        if (!chains[r]->next || chains[r]->next->next) {
            for (int q = 0; q < 4; ++q) rows[q] = chains[q]->Tick4Allpass(rows[q]);
            return;
        }
    }
    // Every stage's taps and fractions, one row per chain (lanes are time steps); all reads
    // precede the writes, as in Tick4Allpass.
    Float4 ya[2][4], yb[2][4], xa[2][4], xb[2][4], f[2][4];
    for (int r = 0; r < 4; ++r) {
        IIRFilterAllpassNestedMod* stage[2] = {chains[r], chains[r]->next.get()};
        for (int s = 0; s < 2; ++s) {
            // Each stage's LFO advances by four samples here, and every read happens before any
            // write, in the same order as Tick4Allpass.
            const Lanes l = stage[s]->AdvanceLanes(-1);
            ReadTaps(stage[s]->outputHistory.samples.data(), l, ya[s][r], yb[s][r]);
            ReadTaps(stage[s]->inputHistory.samples.data(), l, xa[s][r], xb[s][r]);
            f[s][r] = l.f;
        }
    }
    // Interpolator states: row r holds chain r's quadState; turned, row q holds entry q of
    // every chain.
    Float4 st[4] = {LoadFloat4(chains[0]->quadState), LoadFloat4(chains[1]->quadState),
                    LoadFloat4(chains[2]->quadState), LoadFloat4(chains[3]->quadState)};
    // After turning, st[0] holds every chain's head Y state, st[1] the head X state, st[2] the
    // inner Y state and st[3] the inner X state, matching the 2·s and 2·s + 1 picks below.
    Transpose4x4(st[0], st[1], st[2], st[3]);
    for (int s = 0; s < 2; ++s) {
        Transpose4x4(ya[s][0], ya[s][1], ya[s][2], ya[s][3]);
        Transpose4x4(yb[s][0], yb[s][1], yb[s][2], yb[s][3]);
        Transpose4x4(xa[s][0], xa[s][1], xa[s][2], xa[s][3]);
        Transpose4x4(xb[s][0], xb[s][1], xb[s][2], xb[s][3]);
        Transpose4x4(f[s][0], f[s][1], f[s][2], f[s][3]);
        Float4 c[4];
        // For example, f = 0.5 gives c = 0.5 / 1.5 = 1/3.
        for (int k = 0; k < 4; ++k) c[k] = (1.0f - f[s][k]) / (1.0f + f[s][k]);
        AllpassSteps(ya[s], yb[s], f[s], c, st[2 * s]);      // Y read, becomes yd
        AllpassSteps(xa[s], xb[s], f[s], c, st[2 * s + 1]);  // X read, becomes xd
        Transpose4x4(ya[s][0], ya[s][1], ya[s][2], ya[s][3]);
        Transpose4x4(xa[s][0], xa[s][1], xa[s][2], xa[s][3]);
    }
    Transpose4x4(st[0], st[1], st[2], st[3]);
    for (int r = 0; r < 4; ++r) {
        IIRFilterAllpassNestedMod& out = *chains[r];
        IIRFilterAllpassNestedMod& in = *out.next;
        StoreFloat4(out.quadState, st[r]);
        const Float4 x = rows[r];
        // u feeds the inner stage and v is its output; the inner stage is written before the head,
        // as in Tick4Allpass.
        const Float4 u = xa[0][r] - out.gainLanes * ya[0][r];
        const Float4 v = in.gainLanes * (u - ya[1][r]) + xa[1][r];
        in.WriteFour(u, v, in.outputHistory.writeIndex);
        const Float4 y = v + out.gainLanes * x;
        out.WriteFour(x, y, out.outputHistory.writeIndex);
        rows[r] = y;
    }
}

void IIRFilterAllpassNestedMod::Reset() {
    for (IIRFilterAllpassNestedMod* s = this; s != nullptr; s = s->next.get()) {
        s->inputHistory.Clear();
        s->outputHistory.Clear();
        s->apStateY = s->apStateX = 0.0f;
        for (float& q : s->quadState) q = 0.0f;
    }
}

}  // namespace orlune
