#include "reverb/CalliopeVoice.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/CoefficientsFromDecay.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"
#include "dsp/GeneratePrimes.h"
#include "dsp/ProcessorTier.h"
#include "dsp/TimelinePhase.h"
#include "fdn/FDNFrame.h"

namespace orlune {

namespace {

constexpr float kSamplesPerMetre = 0.0029386699f;  // 1 / 340.29 m/s
constexpr double kSpeedOfSound = 340.29;

// One voice's DC blocker, air filter and comb as a lane of the wide filter kernel: its
// signal (x, rewritten by the air filter's output), the comb's output (y), and the states.
struct FilterLane {
    float* x;
    float* y;
    IIRFilterCombDecayOnePole::Cursor comb;
    double pole;
    float dcIn, dcOut, airA, airB, airOut;
};

// The filter states of eight lanes, one lane per voice: lanes 0 .. 3 in the low half of
// each vector, 4 .. 7 in the high half. The DC blockers' outputs stay in halves, as the
// double-precision step takes them.
struct FilterVector {
    __m256 dcIn, airA, airB, airOut, combA, combB, combS;
    __m128 dcOutLo, dcOutHi;
    __m256d poleLo, poleHi;
};

// One time step of eight voices on v (the delayed send in, the air filter's output out) and
// h (the comb's delayed value in, its output out). Every lane rounds as the voice's own
// chain does: the DC step in double, no fused multiply-add.
__attribute__((target("avx2"), always_inline)) inline void StepEight(FilterVector& f, __m256& v, __m256& h) {
    const __m256 d = _mm256_sub_ps(v, f.dcIn);
    f.dcIn = v;
    f.dcOutLo = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)), _mm256_mul_pd(_mm256_cvtps_pd(f.dcOutLo), f.poleLo)));
    f.dcOutHi = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)), _mm256_mul_pd(_mm256_cvtps_pd(f.dcOutHi), f.poleHi)));
    const __m256 dcOut = _mm256_insertf128_ps(_mm256_castps128_ps256(f.dcOutLo), f.dcOutHi, 1);
    f.airOut = _mm256_sub_ps(_mm256_mul_ps(f.airB, dcOut), _mm256_mul_ps(f.airA, f.airOut));
    f.combS = _mm256_sub_ps(_mm256_mul_ps(f.combB, h), _mm256_mul_ps(f.combA, f.combS));
    v = f.airOut;
    h = _mm256_add_ps(f.combS, v);
}

// Four samples of lanes g and g + 4, and back.
__attribute__((target("avx2"), always_inline)) inline __m256 LoadPair(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

__attribute__((target("avx2"), always_inline)) inline void StorePair(float* lo, float* hi, __m256 v) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}

// Runs of the wide kernel are at most this long: absent lanes read zeros from a table of
// this length and write into a scratch of it, so that no lane needs a test.
constexpr int32_t kLaneRun = 256;
alignas(32) const float kZeroRun[kLaneRun] = {};

// The filters of `count` lanes (at most 8 V) over n samples, V vectors in one loop so that
// their recursions overlap. Lanes past `count` run on zeros and are never stored.
template <int32_t V>
__attribute__((target("avx2"))) void RunFilterLanes(FilterLane* lanes, int32_t count, int32_t n) {
    constexpr int32_t G = 8 * V;
    alignas(32) float sink[kLaneRun];  // absent lanes' outputs
    FilterVector f[V];
    for (int32_t i = 0; i < V; ++i) {
        // Lane by lane into rows, a vector per row.
        alignas(32) float rows[8][8] = {};
        alignas(32) double poles[8] = {};
        for (int32_t l = 0; l < std::min(count - 8 * i, 8); ++l) {
            const FilterLane& lane = lanes[8 * i + l];
            const float values[8] = {lane.dcIn, lane.dcOut, lane.airA, lane.airB, lane.airOut,
                                     lane.comb.fa, lane.comb.fb, lane.comb.s};
            for (int32_t r = 0; r < 8; ++r) rows[r][l] = values[r];
            poles[l] = lane.pole;
        }
        f[i].dcIn = _mm256_load_ps(rows[0]);
        f[i].dcOutLo = _mm_load_ps(rows[1]);
        f[i].dcOutHi = _mm_load_ps(rows[1] + 4);
        f[i].airA = _mm256_load_ps(rows[2]);
        f[i].airB = _mm256_load_ps(rows[3]);
        f[i].airOut = _mm256_load_ps(rows[4]);
        f[i].combA = _mm256_load_ps(rows[5]);
        f[i].combB = _mm256_load_ps(rows[6]);
        f[i].combS = _mm256_load_ps(rows[7]);
        f[i].poleLo = _mm256_load_pd(poles);
        f[i].poleHi = _mm256_load_pd(poles + 4);
    }
    for (int32_t k = 0; k < n;) {
        // In runs up to the next end of any comb line, so that the loop tests no wrap; each
        // lane's places at the run's start (null for absent lanes).
        int32_t run = n - k;
        for (int32_t g = 0; g < count; ++g) run = std::min(run, lanes[g].comb.Room());
        run = std::min(run, kLaneRun);
        const float* xr[G];
        const float* hr[G];
        float* xw[G];
        float* y[G];
        float* hw[G];
        for (int32_t g = 0; g < G; ++g) {
            if (g < count) {
                xr[g] = xw[g] = lanes[g].x + k;
                y[g] = lanes[g].y + k;
                hr[g] = lanes[g].comb.h + lanes[g].comb.r;
                hw[g] = lanes[g].comb.h + lanes[g].comb.w;
            } else {
                xr[g] = hr[g] = kZeroRun;
                xw[g] = y[g] = hw[g] = sink;
            }
        }
        // Four samples at a time: every comb delay is at least four, so the values read
        // back were written before.
        int32_t t = 0;
        for (; t + 4 <= run; t += 4) {
            __m256 v[V][4], h[V][4];
#pragma GCC unroll 3
            for (int32_t i = 0; i < V; ++i) {
#pragma GCC unroll 4
                for (int32_t g = 0; g < 4; ++g) {
                    const int32_t lo = 8 * i + g, hi = lo + 4;
                    v[i][g] = LoadPair(xr[lo] + t, xr[hi] + t);
                    h[i][g] = LoadPair(hr[lo] + t, hr[hi] + t);
                }
                // Row g (lanes g and g + 4 over four samples) into time steps of the eight
                // lanes; the same again below turns them back.
                Transpose4x4Halves(v[i]);
                Transpose4x4Halves(h[i]);
            }
#pragma GCC unroll 4
            for (int32_t j = 0; j < 4; ++j) {
#pragma GCC unroll 3
                for (int32_t i = 0; i < V; ++i) StepEight(f[i], v[i][j], h[i][j]);
            }
#pragma GCC unroll 3
            for (int32_t i = 0; i < V; ++i) {
                Transpose4x4Halves(v[i]);
                Transpose4x4Halves(h[i]);
#pragma GCC unroll 4
                for (int32_t g = 0; g < 4; ++g) {
                    const int32_t lo = 8 * i + g, hi = lo + 4;
                    StorePair(xw[lo] + t, xw[hi] + t, v[i][g]);
                    StorePair(y[lo] + t, y[hi] + t, h[i][g]);
                    StorePair(hw[lo] + t, hw[hi] + t, h[i][g]);
                }
            }
        }
        // The rest of the run one sample at a time, as one lane of the above.
        for (; t < run; ++t) {
            for (int32_t i = 0; i < V; ++i) {
                alignas(32) float xs[8] = {}, hs[8] = {};
                const int32_t c = std::min(count - 8 * i, 8);
                for (int32_t l = 0; l < c; ++l) {
                    xs[l] = xr[8 * i + l][t];
                    hs[l] = hr[8 * i + l][t];
                }
                __m256 v = _mm256_load_ps(xs), h = _mm256_load_ps(hs);
                StepEight(f[i], v, h);
                _mm256_store_ps(xs, v);
                _mm256_store_ps(hs, h);
                for (int32_t l = 0; l < c; ++l) {
                    xw[8 * i + l][t] = xs[l];
                    y[8 * i + l][t] = hw[8 * i + l][t] = hs[l];
                }
            }
        }
        for (int32_t g = 0; g < count; ++g) {
            lanes[g].comb.r += run;
            lanes[g].comb.w += run;
            lanes[g].comb.Wrap();
        }
        k += run;
    }
    for (int32_t i = 0; i < V; ++i) {
        alignas(32) float dcIn[8], dcOut[8], airOut[8], combS[8];
        _mm256_store_ps(dcIn, f[i].dcIn);
        _mm_store_ps(dcOut, f[i].dcOutLo);
        _mm_store_ps(dcOut + 4, f[i].dcOutHi);
        _mm256_store_ps(airOut, f[i].airOut);
        _mm256_store_ps(combS, f[i].combS);
        for (int32_t l = 0; l < std::min(count - 8 * i, 8); ++l) {
            FilterLane& lane = lanes[8 * i + l];
            lane.dcIn = dcIn[l];
            lane.dcOut = dcOut[l];
            lane.airOut = airOut[l];
            lane.comb.s = combS[l];
        }
    }
}

// Eight samples at a time of a run of micro-delay reads (see CalliopeVoice::ReadModulated):
// where the delay stands still over the eight, the taps lie side by side. Each sample rounds
// as the four-sample form: taps times the gain (with Scale), then near + frac (far - near).
// Returns the samples done.
template <bool Scale>
__attribute__((target("avx2"))) int32_t ReadRunEight(const float* src, const int32_t* di, const int32_t* di1,
                                                      const float* fr, float* o, int32_t run, float gain) {
    const __m256 g = _mm256_set1_ps(gain);
    int32_t j = 0;
    for (; j + 8 <= run; j += 8) {
        const int32_t d = di[j], d1 = di1[j];
        const __m256i same =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(di + j)), _mm256_set1_epi32(d)),
                             _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(di1 + j)), _mm256_set1_epi32(d1)));
        __m256 near, far;
        if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) == 0xFF) {
            near = _mm256_loadu_ps(src + j - d);
            far = _mm256_loadu_ps(src + j - d1);
        } else {
            alignas(32) float n8[8], f8[8];
            for (int32_t q = 0; q < 8; ++q) {
                n8[q] = src[j + q - di[j + q]];
                f8[q] = src[j + q - di1[j + q]];
            }
            near = _mm256_load_ps(n8);
            far = _mm256_load_ps(f8);
        }
        if (Scale) {
            near = _mm256_mul_ps(near, g);
            far = _mm256_mul_ps(far, g);
        }
        _mm256_storeu_ps(o + j, _mm256_add_ps(near, _mm256_mul_ps(_mm256_loadu_ps(fr + j), _mm256_sub_ps(far, near))));
    }
    return j;
}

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
                             const QuickDelayModLockedIIR& modDelayTemplate, bool awake_, int32_t reach)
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
    inputGain = InputGain();
    modDelayL.position = modDelayR.position = distanceDelay % modDelayTemplate.tableLength;
    modReach = reach > 0 ? reach : ModReach(modDelayTemplate);
    // The micro-delays read the distance lines: they keep no rings.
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
    // A block and the micro-delay's reach beyond the largest tap.
    delayL.Init(distanceDelay, lineDelay, blockSize + modReach);
    delayR.Init(distanceDelay, lineDelay, blockSize + modReach);
    combL.Init(combA, combB, distanceDelay, lineDelay, blockSize);
    combR.Init(combA, combB, distanceDelay, lineDelay, blockSize);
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
    inputGain = InputGain();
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
    dsp::BoundFeedingPole(sampleRate, airA, airB);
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
    // The table runs distanceDelay entries ahead of the timeline (where a new voice starts
    // it); reduced whole, so a position past 2^32 frames or before 0 keeps its place.
    const double ahead = static_cast<double>(distanceDelay) + samplePos;
    modDelayL.position = modDelayR.position =
        static_cast<int32_t>(TimelinePhase::PositionModulo(ahead, modDelayL.tableLength));
}

void CalliopeVoice::StepModulationBack(int32_t samples) {
    const int32_t length = modDelayL.tableLength;
    modDelayL.position = modDelayR.position = (modDelayL.position - samples % length + length) % length;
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

int32_t CalliopeVoice::ModReach(const QuickDelayModLockedIIR& modDelay) {
    int32_t reach = 0;
    if (modDelay.tables) {
        for (int32_t d : modDelay.tables->delayInt) reach = std::max(reach, d);
        for (int32_t d : modDelay.tables->delayIntPlus1) reach = std::max(reach, d);
    }
    return reach + 1;
}

void CalliopeVoice::WriteLine(IIRFilterDelay& delay, const SampleBlock& in, float gain, int32_t n) {
    BufferCircular<float>& line = delay.inputHistory;
    const int32_t L = line.length;
    if (n <= 0 || L <= 0) return;
    float* s = line.samples.data();
    // The block (times the gain) into the line, which holds at least a block.
    const int32_t w0 = line.writeIndex;
    const int32_t first = std::min(n, L - w0);
    for (auto [from, to, at] : {std::array<int32_t, 3>{0, first, w0}, std::array<int32_t, 3>{first, n, 0}}) {
        float* d = s + at - from;
        int32_t k = from;
        if (gain == 1.0f) {
            std::copy(in.data() + from, in.data() + to, d + from);
            continue;
        }
        for (; k + 4 <= to; k += 4) StoreFloat4(d + k, LoadFloat4(in.data() + k) * gain);
        for (; k < to; ++k) d[k] = in[k] * gain;
    }
    line.writeIndex = (w0 + n) % L;
}

template <bool Scale>
void CalliopeVoice::ReadModulated(const IIRFilterDelay& delay, int32_t tap, float gain, int32_t n,
                                  QuickDelayModLockedIIR& modDelay, int32_t reach, SampleBlock& out) {
    const BufferCircular<float>& line = delay.inputHistory;
    const int32_t L = line.length;
    if (n <= 0 || L <= 0) return;
    const float* s = line.samples.data();
    // Scaled reads round as the scaled samples a line of the voice's own would hold.
    auto at = [&](int32_t i) { return Scale ? s[i] * gain : s[i]; };
    // Line position of the tap for the block's first sample, and the table.
    int32_t base = line.writeIndex - n - tap;
    while (base < 0) base += L;
    const DelayModTables* t = modDelay.tables.get();
    const int32_t len = t ? std::min({modDelay.tableLength, t->Size(), static_cast<int32_t>(t->delayIntPlus1.size()),
                                      static_cast<int32_t>(t->delayFrac.size())})
                          : 0;
    if (len <= 0) {
        // No tables: the plain delay.
        for (int32_t k = 0; k < n; ++k) out[k] = at((base + k) % L);
        return;
    }
    const int32_t* dInt = t->delayInt.data();
    const int32_t* dInt1 = t->delayIntPlus1.data();
    const float* frac = t->delayFrac.data();
    int32_t pos = modDelay.position;
    if (pos < 0 || pos >= len) pos = (pos % len + len) % len;
    for (int32_t k = 0; k < n;) {
        int32_t b = base + k;  // below 2 L: base < L and k < n <= L
        if (b >= L) b -= L;
        if (b < reach) {
            // Taps that may lie before the line's start: one sample, wrapping.
            const float near = at((b - dInt[pos] + L) % L);
            const float far = at((b - dInt1[pos] + L) % L);
            out[k] = near + frac[pos] * (far - near);
            ++k;
            if (++pos == len) pos = 0;
            continue;
        }
        // A run in which no tap wraps (b - reach .. b + run stay inside the line) and the
        // table does not end.
        const int32_t run = std::min({n - k, len - pos, L - b});
        const float* src = s + b;
        const int32_t* di = dInt + pos;
        const int32_t* di1 = dInt1 + pos;
        const float* fr = frac + pos;
        float* o = out.data() + k;
        int32_t j = kernelTier >= ProcessorTier::kAvx2 ? ReadRunEight<Scale>(src, di, di1, fr, o, run, gain) : 0;
        // Four at a time where the delay stands still over the four (it moves slowly): the
        // taps lie side by side.
        for (; j + 4 <= run; j += 4) {
            const int32_t d = di[j], d1 = di1[j];
            Float4 near, far;
            if (di[j + 1] == d && di[j + 2] == d && di[j + 3] == d && di1[j + 1] == d1 && di1[j + 2] == d1 &&
                di1[j + 3] == d1) {
                near = LoadFloat4(src + j - d);
                far = LoadFloat4(src + j - d1);
                if (Scale) {
                    near *= gain;
                    far *= gain;
                }
            } else {
                for (int32_t q = 0; q < 4; ++q) {
                    near[q] = Scale ? src[j + q - di[j + q]] * gain : src[j + q - di[j + q]];
                    far[q] = Scale ? src[j + q - di1[j + q]] * gain : src[j + q - di1[j + q]];
                }
            }
            StoreFloat4(o + j, near + LoadFloat4(fr + j) * (far - near));
        }
        for (; j < run; ++j) {
            const float near = Scale ? src[j - di[j]] * gain : src[j - di[j]];
            const float far = Scale ? src[j - di1[j]] * gain : src[j - di1[j]];
            o[j] = near + fr[j] * (far - near);
        }
        k += run;
        pos += run;
        if (pos == len) pos = 0;
    }
    modDelay.position = pos;
}

void CalliopeVoice::RunDistanceDelay(const SampleBlock& in, float gain, int32_t n, IIRFilterDelay& delay,
                                     QuickDelayModLockedIIR& modDelay, int32_t reach, SampleBlock& out) {
    WriteLine(delay, in, gain, n);
    ReadModulated<false>(delay, delay.delay, 1.0f, n, modDelay, reach, out);
}

void CalliopeVoice::FitSend(IIRFilterDelay& send, int32_t largestDelay, int32_t blockSize, int32_t reach) {
    if (send.inputHistory.length == 0) {
        send.Init(0, largestDelay, blockSize + reach);
    } else if (largestDelay > send.maxDelay) {
        // A quarter more, so that a room growing in small steps does not move the line at every step.
        send.GrowLine(largestDelay + largestDelay / 4);
    }
}

void CalliopeVoice::RunDelays(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay) {
    RunDistanceDelay(in, inputGain, n, delay, modDelay, modReach, scratchL);
}

void CalliopeVoice::RunChain(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay,
                             DCBlockIIR& dcBlock, IIRFilterOnePole& air, IIRFilterCombDecayOnePole& comb) {
    RunDelays(in, n, delay, modDelay);
    RunChainFilters(n, dcBlock, air, comb);
}

void CalliopeVoice::RunChainFilters(int32_t n, DCBlockIIR& dcBlock, IIRFilterOnePole& air, IIRFilterCombDecayOnePole& comb) {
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

int32_t CalliopeVoice::kernelTier = ProcessorTier::Widest() >= ProcessorTier::kAvx2 ? ProcessorTier::kAvx2 : ProcessorTier::kSse2;

bool CalliopeVoice::SelectTier(int32_t tier) {
    if (!ProcessorTier::Runs(tier)) return false;
    kernelTier = std::min(tier, ProcessorTier::kAvx2);
    return true;
}

void CalliopeVoice::RunFiltersWide(CalliopeVoice* const* voices, int32_t count, int32_t n) {
    FilterLane lanes[kGroup];
    for (int32_t g = 0; g < count; ++g) {
        CalliopeVoice& v = *voices[g];
        lanes[g] = {v.scratchL.data(), v.scratchR.data(), v.combL.Begin(), v.dcBlockL.Pole(),
                    v.dcBlockL.x1,     v.dcBlockL.y1,     v.airL.a,        v.airL.b,
                    v.airL.y1};
    }
    static_assert(kGroup == 24);
    if (count <= 8) {
        RunFilterLanes<1>(lanes, count, n);
    } else if (count <= 16) {
        RunFilterLanes<2>(lanes, count, n);
    } else {
        RunFilterLanes<3>(lanes, count, n);
    }
    for (int32_t g = 0; g < count; ++g) {
        CalliopeVoice& v = *voices[g];
        v.combL.End(lanes[g].comb);
        v.dcBlockL.x1 = lanes[g].dcIn;
        v.dcBlockL.y1 = lanes[g].dcOut;
        v.airL.y1 = lanes[g].airOut;
    }
}

void CalliopeVoice::RunFiltersNarrow(CalliopeVoice* const* voices, int32_t count, int32_t n) {
    // Eight voices to a loop.
    for (int32_t first = 0; first < count; first += 8) {
        CalliopeVoice* const* some = voices + first;
        switch (std::min(count - first, 8)) {
            case 1: RunFilters<1>(some, n); break;
            case 2: RunFilters<2>(some, n); break;
            case 3: RunFilters<3>(some, n); break;
            case 4: RunFilters<4>(some, n); break;
            case 5: RunFilters<5>(some, n); break;
            case 6: RunFilters<6>(some, n); break;
            case 7: RunFilters<7>(some, n); break;
            default: RunFilters<8>(some, n); break;
        }
    }
}

void CalliopeVoice::ProcessGroup(CalliopeVoice* const* voices, int32_t count, const IIRFilterDelay& send,
                                 SampleBlock* const* outL, SampleBlock* const* outR, int32_t n, int32_t lead) {
    if (n <= 0) return;
    bool steppable = count >= 1 && count <= kGroup;
    // The lanes read each comb four samples ahead: every comb delay must be at least that.
    for (int32_t g = 0; g < count && steppable; ++g) steppable = voices[g]->combL.Steppable() && voices[g]->combL.delay >= 4;
    // Each voice's taps from the shared send, scaled by its gain as its own line would hold it.
    for (int32_t g = 0; g < count; ++g) {
        CalliopeVoice& v = *voices[g];
        ReadModulated<true>(send, v.distanceDelay - lead, v.inputGain, n, v.modDelayL, v.modReach, v.scratchL);
    }
    if (!steppable) {
        for (int32_t g = 0; g < count; ++g) {
            CalliopeVoice& v = *voices[g];
            v.RunChainFilters(n, v.dcBlockL, v.airL, v.combL);
            v.FinishProcess(*outL[g], *outR[g], n);
        }
        return;
    }
    if (kernelTier >= ProcessorTier::kAvx2) {
        RunFiltersWide(voices, count, n);
    } else {
        RunFiltersNarrow(voices, count, n);
    }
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
