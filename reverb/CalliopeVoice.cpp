#include "reverb/CalliopeVoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/CoefficientsFromDecay.h"
#include "dsp/Float4.h"
#include "dsp/GeneratePrimes.h"
#include "fdn/FDNFrame.h"

namespace orlune {

namespace {

constexpr float kSamplesPerMetre = 0.0029386699f;  // 1 / 340.29 m/s
constexpr double kSpeedOfSound = 340.29;

}  // namespace

int32_t CalliopeVoice::DistanceDelay(const LatticePoint& p, const std::vector<float>& s, int32_t rate) {
    float sum = 0.0f;
    for (size_t k = 0; k < 3; ++k) {
        const float d = static_cast<float>(p.coordinates[k]) * s[k];
        sum += d * d;
    }
    return static_cast<int32_t>(std::ceil(std::sqrt(sum) * (static_cast<float>(rate) * kSamplesPerMetre)));
}

CalliopeVoice::CalliopeVoice(const LatticePoint& point_, const std::vector<float>& scale_,
                             const std::vector<float>& maxScale, float decayRate_, float highFrequencyDecayRate_,
                             float specularMultiplier, float diffuseMultiplier, int32_t blockSize_, int32_t sampleRate_,
                             Int32Array& primes_, BitArray& primeSieve_, RandomGenerator& random_,
                             const QuickDelayModLockedIIR& modDelayTemplate, bool awake_)
    : primes(&primes_),
      primeSieve(&primeSieve_),
      random(&random_),
      blockSize(blockSize_),
      sampleRate(sampleRate_),
      point(point_),
      scale(scale_),
      decayRate(decayRate_),
      highFrequencyDecayRate(highFrequencyDecayRate_),
      modDelayL(modDelayTemplate),
      modDelayR(modDelayTemplate),
      dcBlockL(sampleRate_),
      dcBlockR(sampleRate_) {
    largestRoomDelay = std::max(DistanceDelay(point, maxScale, sampleRate), 1);
    distanceDelay = DistanceDelay(point, scale, sampleRate);
    modDelayL.position = modDelayR.position = distanceDelay % modDelayTemplate.tableLength;
    modRingLength = modDelayTemplate.ring.length;
    // The rings come with Wake; the design is complete either way.
    modDelayL.ring = modDelayR.ring = BufferCircular<float>();
    lineDelaysL.assign(kLineCount, 0);
    lineDelaysR.assign(kLineCount, 0);
    dampingAL.assign(kLineCount, 0.0f);
    dampingAR.assign(kLineCount, 0.0f);
    dampingBL.assign(kLineCount, 0.0f);
    dampingBR.assign(kLineCount, 0.0f);
    ChoosePrimeDelays();
    SetDecay(decayRate, highFrequencyDecayRate, specularMultiplier, diffuseMultiplier);
    if (awake_) Wake();
}

void CalliopeVoice::Wake() {
    if (awake) return;
    awake = true;
    // Lines for the room in use and a quarter more (a room that grows by as much keeps the
    // lines' past), rings and networks silent, every one-sample state at 0.
    const int32_t lineDelay = std::max(distanceDelay + distanceDelay / 4, 1);
    delayL.Init(distanceDelay, lineDelay, blockSize);
    delayR.Init(distanceDelay, lineDelay, blockSize);
    combL.Init(combA, combB, distanceDelay, lineDelay, blockSize);
    combR.Init(combA, combB, distanceDelay, lineDelay, blockSize);
    modDelayL.ring = modDelayR.ring = BufferCircular<float>(modRingLength);
    networkL = FDNDecayHouseholder(lineDelaysL, dampingAL, dampingBL, blockSize);
    networkR = FDNDecayHouseholder(lineDelaysR, dampingAR, dampingBR, blockSize);
    scratchL.assign(static_cast<size_t>(blockSize), 0.0f);
    scratchR.assign(static_cast<size_t>(blockSize), 0.0f);
}

void CalliopeVoice::FitLines() {
    for (IIRFilterDelay* d : {&delayL, &delayR}) {
        if (distanceDelay > d->maxDelay) {
            // A quarter more than before (within the largest room), so that a room growing
            // in small steps does not move the lines at every step.
            d->GrowLine(std::max(distanceDelay, std::min(d->maxDelay + d->maxDelay / 4, largestRoomDelay)));
        }
        d->delay = distanceDelay;
    }
    for (IIRFilterCombDecayOnePole* c : {&combL, &combR}) {
        c->GrowLine(delayL.maxDelay);
        c->delay = distanceDelay;
    }
}

void CalliopeVoice::SetGeometry(const std::vector<float>& newScale) {
    scale = newScale;
    distanceDelay = DistanceDelay(point, scale, sampleRate);
    if (awake) FitLines();
    ComputeAir();
    ChoosePrimeDelays();
    if (awake) {
        networkL.SetDelays(lineDelaysL);
        networkR.SetDelays(lineDelaysR);
    }
}

void CalliopeVoice::ComputeAir() {
    dsp::CoefficientsFromDecay(decayRate, highFrequencyDecayRate, distanceDelay, sampleRate, airA, airB);
    airL.a = airR.a = airA;
    airL.b = airR.b = airB;
}

void CalliopeVoice::SetDecay(float decayRate_, float highFrequencyDecayRate_, float specularMultiplier,
                             float diffuseMultiplier) {
    decayRate = decayRate_;
    highFrequencyDecayRate = highFrequencyDecayRate_;
    ComputeAir();
    fdn::CoefficientsFromDecay(decayRate * specularMultiplier, highFrequencyDecayRate * specularMultiplier,
                               distanceDelay, sampleRate, combA, combB);
    combL.SetDamping(combA, combB);
    combR.SetDamping(combA, combB);
    const float low = decayRate * diffuseMultiplier;
    const float high = highFrequencyDecayRate * diffuseMultiplier;
    for (size_t i = 0; i < kLineCount; ++i) {
        fdn::CoefficientsFromDecay(low, high, lineDelaysL[i], sampleRate, dampingAL[i], dampingBL[i]);
        fdn::CoefficientsFromDecay(low, high, lineDelaysR[i], sampleRate, dampingAR[i], dampingBR[i]);
    }
    if (!awake) return;  // Wake builds the networks with these
    networkL.SetFilterCoefficients(dampingAL, dampingBL);
    networkR.SetFilterCoefficients(dampingAR, dampingBR);
}

void CalliopeVoice::ChoosePrimeDelays() {
    const int32_t lo = static_cast<int32_t>(static_cast<double>(distanceDelay) * 0.7);
    const int32_t hi = distanceDelay;
    if (hi > primeSieve->Size()) GeneratePrimes(2 * hi, *primes, *primeSieve);
    const auto first = std::lower_bound(primes->begin(), primes->end(), lo) - primes->begin();
    const auto last = std::upper_bound(primes->begin(), primes->end(), hi) - primes->begin();
    const int32_t span = static_cast<int32_t>(std::max<std::ptrdiff_t>({last - first, first - last, 1}));
    for (size_t i = 0; i < kLineCount; ++i) {
        const int32_t left = random->Next();
        const int32_t right = random->Next();
        lineDelaysL[i] = (*primes)[static_cast<size_t>(first + left % span)];
        lineDelaysR[i] = (*primes)[static_cast<size_t>(first + right % span)];
    }
}

void CalliopeVoice::SetModPhase(double samplePos) {
    // The low 32 bits of the whole position, taken without an integer conversion that a
    // host's absurd or non-finite position could overflow.
    constexpr double kTwoTo32 = 4294967296.0;
    double whole = std::trunc(static_cast<double>(distanceDelay) + samplePos);
    if (!std::isfinite(whole)) whole = 0.0;
    whole = std::fmod(whole, kTwoTo32);
    if (whole < 0.0) whole += kTwoTo32;
    const uint32_t low = static_cast<uint32_t>(whole);
    const uint32_t length = static_cast<uint32_t>(modDelayL.tableLength);
    modDelayL.position = modDelayR.position = static_cast<int32_t>(low % length);
}

void CalliopeVoice::Clear() {
    delayL.Reset();
    delayR.Reset();
    modDelayL.Reset();
    modDelayR.Reset();
    airL.Reset();
    airR.Reset();
    combL.Reset();
    combR.Reset();
    networkL.Reset();
    networkR.Reset();
    // The one-sample states too: a comb's loop state or an air filter's last output left
    // over would play the old tail again after a stream reset.
    for (IIRFilterOnePole* air : {&airL, &airR}) air->y1 = 0.0f;
    for (IIRFilterCombDecayOnePole* comb : {&combL, &combR}) comb->loopFilter.y1 = 0.0f;
    for (DCBlockIIR* dc : {&dcBlockL, &dcBlockR}) dc->x1 = dc->y1 = 0.0f;
}

float CalliopeVoice::InputGain() const {
    const float seconds = static_cast<float>(distanceDelay) / static_cast<float>(sampleRate);
    return static_cast<float>(1.0 / (static_cast<double>(seconds) * kSpeedOfSound + 1.0));
}

void CalliopeVoice::RunDelays(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay) {
    const float g = InputGain();
    for (int32_t k = 0; k < n; ++k) scratchL[k] = in[k] * g;
    delay.Process(scratchL, scratchR, n);
    modDelay.Process(scratchR, scratchL, n);
}

void CalliopeVoice::RunChain(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay,
                             DCBlockIIR& dcBlock, IIRFilterOnePole& air, IIRFilterCombDecayOnePole& comb) {
    RunDelays(in, n, delay, modDelay);
    if (!comb.Steppable()) {
        dcBlock.Process(scratchL, scratchR, n);
        air.Process(scratchR, scratchL, n);
        comb.Process(scratchL, scratchR, n);
        return;
    }
    // The DC blocker, the air filter and the comb in one pass: their three recursions
    // overlap instead of each waiting on its own.
    const double R = dcBlock.Pole();
    float dcIn = dcBlock.x1, dcOut = dcBlock.y1, airOut = air.y1;
    IIRFilterCombDecayOnePole::Cursor c = comb.Begin();
    for (int32_t k = 0; k < n; ++k) {
        const float a = IIRFilterOnePole::Step(DCBlockIIR::Step(scratchL[k], dcIn, dcOut, R), air.a, air.b, airOut);
        scratchL[k] = a;
        scratchR[k] = c.Step(a);
    }
    comb.End(c);
    dcBlock.x1 = dcIn;
    dcBlock.y1 = dcOut;
    air.y1 = airOut;
}

void CalliopeVoice::Process(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    if (n <= 0) return;
    RunChain(in, n, delayL, modDelayL, dcBlockL, airL, combL);
    FinishProcess(outL, outR, n);
}

void CalliopeVoice::FinishProcess(SampleBlock& outL, SampleBlock& outR, int32_t n) {
    networkL.Process(scratchL, outL, n);
    ReadSides(outL, outR, n);
}

void CalliopeVoice::ReadSides(SampleBlock& outL, SampleBlock& outR, int32_t n) {
    // Two single lines of the network stand for the two sides.
    networkL.Line(0).ReadLatest(outL, n);
    networkL.Line(1).ReadLatest(outR, n);
    AddComb(outL, outR, n);
}

void CalliopeVoice::AddComb(SampleBlock& outL, SampleBlock& outR, int32_t n) {
    // 4 undoes the network's input scaling.
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const Float4 comb = LoadFloat4(scratchR.data() + k);
        StoreFloat4(outL.data() + k, 4.0f * LoadFloat4(outL.data() + k) + comb);
        StoreFloat4(outR.data() + k, 4.0f * LoadFloat4(outR.data() + k) + comb);
    }
    for (; k < n; ++k) {
        outL[k] = 4.0f * outL[k] + scratchR[k];
        outR[k] = 4.0f * outR[k] + scratchR[k];
    }
}

template <int32_t Count>
void CalliopeVoice::RunFilters(CalliopeVoice* const* voices, int32_t n) {
    // Four voices to a vector (lanes past the voices run on zeros and are never stored); up
    // to two vectors in one loop, so that their recursions (the DC blockers' the longest)
    // overlap. Every lane rounds as the voice's own chain does.
    constexpr int32_t V = (Count + 3) / 4;
    float* x[Count];  // the chain's signal: in from the delays, out after the air filter
    float* y[Count];  // the comb's output
    IIRFilterCombDecayOnePole::Cursor comb[Count];
    __m128d R01[V], R23[V];
    Float4 dcIn[V] = {}, dcOut[V] = {}, airA[V] = {}, airB[V] = {}, airOut[V] = {}, combA[V] = {}, combB[V] = {},
           combS[V] = {};
    double poles[4 * V] = {};
    for (int32_t g = 0; g < Count; ++g) {
        CalliopeVoice& v = *voices[g];
        const int32_t i = g / 4, l = g % 4;
        x[g] = v.scratchL.data();
        y[g] = v.scratchR.data();
        comb[g] = v.combL.Begin();
        poles[g] = v.dcBlockL.Pole();
        dcIn[i][l] = v.dcBlockL.x1;
        dcOut[i][l] = v.dcBlockL.y1;
        airA[i][l] = v.airL.a;
        airB[i][l] = v.airL.b;
        airOut[i][l] = v.airL.y1;
        combA[i][l] = comb[g].fa;
        combB[i][l] = comb[g].fb;
        combS[i][l] = comb[g].s;
    }
    for (int32_t i = 0; i < V; ++i) {
        R01[i] = _mm_loadu_pd(poles + 4 * i);
        R23[i] = _mm_loadu_pd(poles + 4 * i + 2);
    }
    // One time step of vector i on v (lanes voices) with the comb's delayed values h.
    auto step = [&](int32_t i, Float4& v, Float4& h) {
        v = IIRFilterOnePole::Step(DCBlockIIR::Step4(v, dcIn[i], dcOut[i], R01[i], R23[i]), airA[i], airB[i], airOut[i]);
        combS[i] = combB[i] * h - combA[i] * combS[i];
        h = combS[i] + v;
    };
    // In runs up to the next end of any comb line, so that the loop tests no wrap.
    for (int32_t k = 0; k < n;) {
        int32_t run = n - k;
        for (int32_t g = 0; g < Count; ++g) run = std::min(run, comb[g].Room());
        const int32_t end = k + run;
        // Four samples at a time: every comb delay is at least four, so the values read
        // back were written before.
        for (; k + 4 <= end; k += 4) {
            Float4 v[V][4] = {}, h[V][4] = {};
#pragma GCC unroll 8
            for (int32_t g = 0; g < Count; ++g) {
                v[g / 4][g % 4] = LoadFloat4(x[g] + k);
                h[g / 4][g % 4] = LoadFloat4(comb[g].h + comb[g].r);
            }
#pragma GCC unroll 2
            for (int32_t i = 0; i < V; ++i) {
                Transpose4x4(v[i][0], v[i][1], v[i][2], v[i][3]);  // time steps, lanes voices
                Transpose4x4(h[i][0], h[i][1], h[i][2], h[i][3]);
            }
#pragma GCC unroll 4
            for (int32_t j = 0; j < 4; ++j) {
#pragma GCC unroll 2
                for (int32_t i = 0; i < V; ++i) step(i, v[i][j], h[i][j]);
            }
#pragma GCC unroll 2
            for (int32_t i = 0; i < V; ++i) {
                Transpose4x4(v[i][0], v[i][1], v[i][2], v[i][3]);
                Transpose4x4(h[i][0], h[i][1], h[i][2], h[i][3]);
            }
#pragma GCC unroll 8
            for (int32_t g = 0; g < Count; ++g) {
                StoreFloat4(x[g] + k, v[g / 4][g % 4]);
                StoreFloat4(y[g] + k, h[g / 4][g % 4]);
                StoreFloat4(comb[g].h + comb[g].w, h[g / 4][g % 4]);
                comb[g].r += 4;
                comb[g].w += 4;
            }
        }
        // The rest of the run one sample at a time, as one lane of the above.
        for (; k < end; ++k) {
            Float4 v[V] = {}, h[V] = {};
            for (int32_t g = 0; g < Count; ++g) {
                v[g / 4][g % 4] = x[g][k];
                h[g / 4][g % 4] = comb[g].h[comb[g].r];
            }
            for (int32_t i = 0; i < V; ++i) step(i, v[i], h[i]);
            for (int32_t g = 0; g < Count; ++g) {
                x[g][k] = v[g / 4][g % 4];
                y[g][k] = comb[g].h[comb[g].w++] = h[g / 4][g % 4];
                ++comb[g].r;
            }
        }
        for (int32_t g = 0; g < Count; ++g) comb[g].Wrap();
    }
    for (int32_t g = 0; g < Count; ++g) {
        CalliopeVoice& v = *voices[g];
        const int32_t i = g / 4, l = g % 4;
        comb[g].s = combS[i][l];
        v.combL.End(comb[g]);
        v.dcBlockL.x1 = dcIn[i][l];
        v.dcBlockL.y1 = dcOut[i][l];
        v.airL.y1 = airOut[i][l];
    }
}

void CalliopeVoice::ProcessGroup(CalliopeVoice* const* voices, int32_t count, const SampleBlock& in, SampleBlock* const* outL,
                                 SampleBlock* const* outR, int32_t n) {
    if (n <= 0) return;
    bool steppable = count >= 1 && count <= kGroup;
    // The lanes read each comb four samples ahead: every comb delay must be at least that.
    for (int32_t g = 0; g < count && steppable; ++g) steppable = voices[g]->combL.Steppable() && voices[g]->combL.delay >= 4;
    if (!steppable) {
        for (int32_t g = 0; g < count; ++g) {
            CalliopeVoice& v = *voices[g];
            v.RunChain(in, n, v.delayL, v.modDelayL, v.dcBlockL, v.airL, v.combL);
            v.FinishProcess(*outL[g], *outR[g], n);
        }
        return;
    }
    for (int32_t g = 0; g < count; ++g) voices[g]->RunDelays(in, n, voices[g]->delayL, voices[g]->modDelayL);
    switch (count) {
        case 1: RunFilters<1>(voices, n); break;
        case 2: RunFilters<2>(voices, n); break;
        case 3: RunFilters<3>(voices, n); break;
        case 4: RunFilters<4>(voices, n); break;
        case 5: RunFilters<5>(voices, n); break;
        case 6: RunFilters<6>(voices, n); break;
        case 7: RunFilters<7>(voices, n); break;
        default: RunFilters<8>(voices, n); break;
    }
    static_assert(kGroup == 8);
    FDNDecayHouseholder* nets[kGroup];
    const SampleBlock* sends[kGroup];
    for (int32_t g = 0; g < count; ++g) nets[g] = &voices[g]->networkL, sends[g] = &voices[g]->scratchL;
    // Lines 0 and 1 of each network straight into the outputs (the sum is not needed).
    for (int32_t first = 0; first < count; first += FDNDecayHouseholder::kGroup) {
        const int32_t some = std::min(count - first, FDNDecayHouseholder::kGroup);
        FDNDecayHouseholder::ProcessGroupLines(nets + first, some, sends + first, outL + first, outR + first, n);
    }
    for (int32_t g = 0; g < count; ++g) voices[g]->AddComb(*outL[g], *outR[g], n);
}

void CalliopeVoice::ProcessStereo(const SampleBlock& inL, const SampleBlock& inR, SampleBlock& outL,
                                  SampleBlock& outR, int32_t n) {
    if (n <= 0) return;
    RunChain(inL, n, delayL, modDelayL, dcBlockL, airL, combL);
    networkL.Process(scratchL, outL, n);
    for (int32_t k = 0; k < n; ++k) outL[k] += scratchR[k];
    RunChain(inR, n, delayR, modDelayR, dcBlockR, airR, combR);
    networkR.Process(scratchL, outR, n);
    for (int32_t k = 0; k < n; ++k) outR[k] += scratchR[k];
}

}  // namespace orlune
