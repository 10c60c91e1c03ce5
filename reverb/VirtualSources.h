#pragma once
// The virtual sources of the network reverbs (every mode but "Velvet"): each source sits on
// a small lattice scaled by the room, is one line of the reverb's feedback delay network
// with a prime delay drawn near its travel time, and is heard from its direction through an
// HRTFPairIIR of its own (both ears from one input ring), or sent to one side when
// spatialization is off.
//
// How an algorithm uses it (each derives from ReverbOrlune and holds, as members, one
// VirtualSources per network, one PrimeDraw, and its network):
//   construction: sources = VirtualSources(lattice, window, stage, ...);
//                 sources.BuildSources(scale); sources.UpdateDelays(Room(), draw);
//                 network = Network(sources.Delays(), sources.DampingA(), sources.DampingB(), ...);
//                 then Update() with every mark set;
//   Update:       sources.Update(network, marks, Room(), draw, [&] { network.SetModulation(...); });
//   ProcessBlock: sources.ProcessBlock(network, in, outL, outR, n, spatialization,
//                 spinModulation, panDepth[1], work);
//   Reset:        sources.Reset(network).
// Algorithms that depart from the common sequence compose the same steps themselves:
// BuildSources, SetDirections, UpdateDelays (or Seed + DrawDelays when one generator
// sequence spans several groups), and for the output the spin send (SpinSend /
// AddSpinSend), RenderLines (binaural) and AddLines / AddLatest (one side per line). A
// feed callback lets ProcessBlock pass the network's input through the algorithm's own
// blocks first; modes that lower the direct sound call ScaleDirectSound before ProcessBlock.
// The renderer pairs start from silence when a path runs them on another input than the
// one they hold (RendererInput): the spin-send steps and RenderLines see to that
// themselves, and an output step that leaves the pairs idle calls IdleRenderers. The
// networks keep their tails.
//
// A network is any class with Line(i) (a const BufferCircular<float>&, what the network
// wrote into line i), Process(in, out, n), SetDelays(Int32Array), SetFilterCoefficients(a, b)
// and Reset(); line i belongs to source i. A network whose taps sweep also has Modulation()
// (its NetworkModulation): the common update then damps it at low frequencies with at
// least the sweep's floor (NetworkModulation::SweepDecayFloor), which keeps a steep sweep
// from pumping the tail up, and over a line's whole pass with at least the sweep's flow
// floor (NetworkModulation::FlowDecayFloor), which keeps the low band that a sweep's
// stretch feeds at the slowest decay; where the asked-for decay is faster, nothing
// changes. Its lines' slowest decay (the longest "Reverb Time", or no high-frequency
// damping) is also designed over the pass the taps really take: longer than the delay by
// the swept taps' mean offset, or by each standing tap's own offset, and by the network's
// own loop filters (a static LoopExtra(delay), where the network has one), so that no
// line's tail outlasts that decay.
//
// Contract: blocks of 1 .. blockSize frames; the outputs are added to, never replaced. The
// scratch blocks are the reverb's four `work` blocks (blockSize floats each): the output
// stages use work[0], work[2] and work[3]; a feed may use work[0] and work[1]. Owns the
// renderers (the HRTF data set is the plug-in's) and allocates only while built and when a
// window passes the prime list (PrimeDraw); block processing allocates nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/BitArray.h"
#include "dsp/CoefficientsFromDecay.h"
#include "dsp/RandomGenerator.h"
#include "dsp/SampleBlock.h"
#include "reverb/RendererInput.h"
#include "spatial/HRTFPairIIR.h"
#include "spatial/Point3.h"

namespace orlune {

class HRTFDatabase;

// Speed of sound in metres per second, wherever a distance becomes a delay or back.
constexpr double kSpeedOfSound = 340.29;

// The least high-frequency decay, in dB per second, that a network whose taps or diffusers
// are read through allpass interpolators is designed with: as a swept read crosses samples
// the interpolators feed high-frequency energy into the loop, and a line that loses less
// than this at the Nyquist frequency keeps it and the tail grows without bound.
constexpr float kHighFrequencyDecayFloor = -6.0f;

struct VirtualSource {
    Point3 latticePosition;     // lattice units
    Point3 roomPosition;        // metres: the lattice position times the scales
    int32_t distanceDelay = 0;  // travel time from the listener in samples, truncated
    float latticeDistance = 0.0f;  // |x| + |y| + |z| of the lattice position
};

// The record of a lattice point in a room of `scale` metres.
VirtualSource PlaceSource(const Point3& latticePosition, const std::vector<float>& scale, int32_t sampleRate);
// Samples a sound takes over `metres`, truncated (3 m at 44100 Hz: 388).
int32_t DistanceDelay(float metres, int32_t sampleRate);
// Unit direction of a lattice point moved by the pan: panDepth (percent) times the scales,
// added to the lattice units unconverted.
Point3 PanDirection(const Point3& latticePosition, const std::vector<float>& scale, const std::vector<float>& panDepth);
// numerator / (1 + delay / sampleRate x 340.29): the quotient in float, the rest in double.
// With numerator K this is a line's distance gain g; with 2 p K, its stereo gain g'.
float DistanceGain(float numerator, int32_t delay, int32_t sampleRate);
// The 4 x 4 x 4 cube shared by several modes: point 16 (x + 2) + 4 (y + 2) + (z + 2) at
// (x + 0.5, y + 0.5, z + 0.5) for x, y, z from -2 to 1, so every coordinate is one of
// -1.5, -0.5, 0.5, 1.5 (x outermost, z innermost).
std::vector<Point3> CubeLattice();
// exp of the mean of ln(distanceDelay) over the sources.
double MeanDistanceDelay(const std::vector<VirtualSource>& sources);

// A delay window in samples, both ends included.
struct DelayWindow {
    int32_t lo = 0;
    int32_t hi = 0;
};

// The primes in a window: `count` of them from index `first` (count 1 where the window
// holds none: then `first` is the first prime above it).
struct PrimeRange {
    size_t first = 0;
    int32_t count = 1;
};

// The ascending prime list every delay design draws from (grown on demand) and the
// generator whose sequence decides the draws. Allocates when the list grows.
class PrimeDraw {
public:
    static constexpr int32_t kInitialLimit = 10000;

    explicit PrimeDraw(int32_t limit = kInitialLimit);

    void Seed(uint32_t seed) { random.Seed(seed); }
    // One value of the generator (0 .. 32767), for draws of the algorithm's own.
    int32_t Next() { return random.Next(); }

    // The primes in [lo, hi]. The list grows to 2 hi first when hi passes its bit count,
    // and to twice the window's end when no prime at or above lo is in it.
    PrimeRange Find(const DelayWindow& window);
    // One generator value picks a prime of the range.
    int32_t Pick(const PrimeRange& range);
    int32_t Draw(const DelayWindow& window) { return Pick(Find(window)); }

    const Int32Array& Primes() const { return primes; }
    // Limit of the list + 1: what window ends are compared with.
    int32_t BitCount() const { return sieve.Size(); }

private:
    void Grow(int32_t limit);

    Int32Array primes;
    BitArray sieve;
    RandomGenerator random;
};

// Which output a line goes to in the spin and stereo paths: even lines left and odd lines
// right, or the first half left and the second half right.
enum class LineSides { kAlternate, kHalves };
bool IsLeftLine(LineSides sides, int32_t line, int32_t count);

// An algorithm's output constants.
struct OutputStage {
    float k = 1.0f;  // gain numerator K
    LineSides spinSides = LineSides::kAlternate;
    LineSides stereoSides = LineSides::kAlternate;
    // Stereo path: 2 p K on each side with p from "Pan/Depth Y" (else 2 K on both).
    bool panWeighted = true;
};

// What an Update reads of the reverb's settings (its base fields at the time of the call).
struct RoomSettings {
    const std::vector<float>& scale;     // metres x, y, z
    const std::vector<float>& panDepth;  // percent x, y, z
    uint32_t seed;
    float dbLow;   // decay at 0 Hz, dB per second (negative)
    float dbHigh;  // decay at the Nyquist frequency, dB per second
};

// What an Update must recompute; Update clears them.
struct SourceMarks {
    bool geometry = true;
    bool pan = true;
    bool decay = true;
    bool modulation = true;

    // The setter bodies of the reverbs on the common sequence: store the new value in the
    // reverb's field and mark what depends on it.
    void StoreSeed(uint32_t& field, uint32_t seed) {
        field = seed;
        geometry = true;
    }
    void StoreScale(std::vector<float>& field, const std::vector<float>& metres) {
        field = metres;
        geometry = true;
    }
    void StorePan(std::vector<float>& field, const std::vector<float>& percent) {
        field = percent;
        pan = true;
    }
    void StoreDecay(float& field, float dbPerSecond) {
        field = dbPerSecond;
        decay = true;
    }
};

// What a mode's "amount" (0 .. 1) leaves of the direct sound already in the outputs before
// the reverb is added: (1 - amount) x 0.9 + 0.1, from 1 at 0 to 0.1 (-20 dB) at 1.
float DirectSoundFactor(float amount);
// Multiplies outL and outR over n frames by that factor; nothing happens at an amount of 0.
void ScaleDirectSound(float amount, SampleBlock& outL, SampleBlock& outR, int32_t n);

// The n samples (at most its length) that `line` received last, oldest first: in place,
// or copied into `scratch` where they wrap around the ring's end.
inline const float* LatestOf(const BufferCircular<float>& line, int32_t n, SampleBlock& scratch) {
    if (const float* run = line.Latest(n)) return run;
    line.ReadLatest(scratch, n);
    return scratch.data();
}

// Adds gain times the min(n, length) samples that `line` received last, oldest first, to
// dst, through `scratch` where they wrap around the ring's end.
void AddLatest(const BufferCircular<float>& line, float gain, SampleBlock& dst, int32_t n, SampleBlock& scratch);

class VirtualSources {
public:
    // The delay window of a source `distanceDelay` samples away.
    using WindowRule = DelayWindow (*)(int32_t distanceDelay);

    VirtualSources() = default;
    // One source per lattice point, each with its renderer pair facing the lattice point
    // (weight 1); `window` may be null for an algorithm that draws its delays itself.
    VirtualSources(const std::vector<Point3>& lattice, WindowRule window, const OutputStage& stage, int32_t sampleRate,
                   int32_t blockSize, HRTFDatabase* database);
    VirtualSources(VirtualSources&&) noexcept = default;
    VirtualSources& operator=(VirtualSources&&) noexcept = default;

    int32_t Count() const { return static_cast<int32_t>(sources.size()); }
    const std::vector<VirtualSource>& Sources() const { return sources; }
    const Int32Array& Delays() const { return delays; }
    const SampleBlock& DampingA() const { return dampingA; }
    const SampleBlock& DampingB() const { return dampingB; }
    const OutputStage& Stage() const { return stage; }
    const HRTFPairIIR& Pair(int32_t i) const { return *pairs[static_cast<size_t>(i)]; }

    // --- Design --------------------------------------------------------------------------
    // New lattice points (as many as sources); the records follow at the next BuildSources.
    void SetLattice(const std::vector<Point3>& lattice);
    // Room positions, distance delays and lattice distances for `scale`.
    void BuildSources(const std::vector<float>& scale);
    // Both renderers of every source towards its lattice point moved by the pan.
    void SetDirections(const std::vector<float>& scale, const std::vector<float>& panDepth);
    // Seeds the generator, then DrawDelays.
    void UpdateDelays(const RoomSettings& room, PrimeDraw& draw);
    // One draw per source in index order from its window, and its line's damping.
    void DrawDelays(const RoomSettings& room, PrimeDraw& draw);
    // Sets line i's delay and designs its damping (for algorithms that draw themselves); the
    // low end decays at least at SweepFloor() over the delay, and at least at the sweep's
    // flow floor (NetworkModulation::FlowDecayFloor) over the line's whole pass.
    void SetDelay(int32_t i, int32_t delay, float dbLow, float dbHigh);
    // dB per second (0 or below): the least low-frequency decay the network's tap sweep
    // needs, as of the last common update (0 before one, and for networks that do not sweep).
    float SweepFloor() const { return sweepFloor; }

    // The common update: when the geometry, the pan or the decay changed, rebuild the
    // records (geometry), turn the renderers (geometry or pan), draw the delays again, and
    // hand the network its delays (geometry) and coefficients (geometry or decay); then
    // `modulate` when the modulation changed. When the sweep's floors or mean offset of a
    // network with Modulation() moved, every line's damping is designed again and handed
    // over. Clears the marks. Allocates only where UpdateDelays does.
    template <class Network, class Modulate>
    void Update(Network& network, SourceMarks& marks, const RoomSettings& room, PrimeDraw& draw, Modulate&& modulate) {
        if constexpr (requires { Network::LoopExtra(int32_t{}); }) {
            if (loopExtra != &Network::LoopExtra) {
                loopExtra = &Network::LoopExtra;
                marks.decay = true;
            }
        }
        if (marks.geometry || marks.pan || marks.decay) {
            if (marks.geometry) BuildSources(room.scale);
            if (marks.geometry || marks.pan) SetDirections(room.scale, room.panDepth);
            UpdateDelays(room, draw);
            if (marks.geometry) network.SetDelays(delays);
            if (marks.geometry || marks.decay) network.SetFilterCoefficients(dampingA, dampingB);
        }
        if (marks.modulation) modulate();
        FollowModulation(network, room);
        marks = SourceMarks{false, false, false, false};
    }

    // For a network whose taps sweep: when the sweep's floor or any line's pass stretch
    // (the taps' mean offset, or a standing tap's own offset) moved, designs every line's
    // damping again and hands it over. The common update calls it; so does a reverb whose
    // network's taps may stand at another phase after SetModPhase.
    template <class Network>
    void FollowModulation(Network& network, const RoomSettings& room) {
        if constexpr (requires { network.Modulation().SweepDecayFloor(); }) {
            const auto& mod = network.Modulation();
            bool moved = mod.SweepDecayFloor() != sweepFloor || mod.FlowDecayFloor() != flowFloor;
            sweepFloor = mod.SweepDecayFloor();
            flowFloor = mod.FlowDecayFloor();
            // A pass that may gain through its stretch counts as the longer pass that the
            // slowest decay would take to lose that gain.
            float gainStretch = 0.0f;
            if constexpr (requires { network.StretchGainDb(); }) {
                gainStretch = dsp::SlowestDecayPass(network.StretchGainDb(), sampleRate);
            }
            for (int32_t i = 0; i < Count(); ++i) {
                const auto k = static_cast<size_t>(i);
                const float stretch =
                    (mod.Standing() ? mod.StandingOffset(i, Count()) : mod.MeanOffset()) + gainStretch;
                moved = moved || stretch != lineStretch[k];
                lineStretch[k] = stretch;
                // Where the loop's own filters run longest at low frequencies: the low end
                // is designed over that much more.
                if constexpr (requires { network.LowBandLoopExtra(int32_t{}); }) {
                    const float low = static_cast<float>(network.LowBandLoopExtra(delays[k]) - Network::LoopExtra(delays[k]));
                    moved = moved || low != lowBandStretch[k];
                    lowBandStretch[k] = low;
                }
            }
            if (moved) {
                DesignDamping(room);
                network.SetFilterCoefficients(dampingA, dampingB);
            }
        }
    }
    template <class Network>
    void Update(Network& network, SourceMarks& marks, const RoomSettings& room, PrimeDraw& draw) {
        Update(network, marks, room, draw, [] {});
    }

    // --- Block processing ------------------------------------------------------------------
    // The path by the two flags: binaural when exactly one is on (every line through its
    // renderer pair), spin when both are (the send through every pair, averaged, into the
    // network; each line to one side), stereo when both are off (each line to one side,
    // weighted by the pan). `feed` maps the network's input block to what the network
    // consumes; it runs on the send or on the spin send.
    template <class Network, class Feed>
    void ProcessBlock(Network& network, const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n,
                      bool spatialization, bool spin, float panY, SampleBlock (&work)[4], Feed&& feed) {
        if (spatialization && spin) {
            SpinSend(in, n, work);
            network.Process(feed(spinMix), work[2], n);
            AddLines(network, outL, outR, n, stage.k, stage.k, stage.spinSides, work[2]);
        } else if (spatialization || spin) {
            network.Process(feed(in), work[2], n);
            RenderLines(network, outL, outR, n, work);
        } else {
            IdleRenderers();
            network.Process(feed(in), work[2], n);
            float numeratorL = 2.0f * stage.k, numeratorR = 2.0f * stage.k;
            if (stage.panWeighted) StereoNumerators(panY, stage.k, numeratorL, numeratorR);
            AddLines(network, outL, outR, n, numeratorL, numeratorR, stage.stereoSides, work[2]);
        }
    }
    template <class Network>
    void ProcessBlock(Network& network, const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n,
                      bool spatialization, bool spin, float panY, SampleBlock (&work)[4]) {
        ProcessBlock(network, in, outL, outR, n, spatialization, spin, panY, work,
                     [](const SampleBlock& x) -> const SampleBlock& { return x; });
    }

    // What the pairs run on from this block on: the send (SpinSend, AddSpinSend and
    // RenderPair select it), the lines (kOutput: RenderLines) or nothing; clears them when
    // they hold something else.
    void SelectRendererInput(RendererInput::Kind input) {
        if (rendererInput.Select(input)) ClearPairs();
    }
    // For an output step that does not run the pairs: clears them if they hold anything.
    void IdleRenderers() { SelectRendererInput(RendererInput::Kind::kNone); }

    // The renderers of the send (SpinSend, AddSpinSend, RenderPair) feed a network: their
    // sums round as they always did (HRTFEar::SetRingReads off), the outputs' may not.
    // The spin send: the mean over the sources of (left + right) / 2 of the renderer
    // pairs run on `in`; kept in SpinMix(). Uses work[2] and work[3].
    void SpinSend(const SampleBlock& in, int32_t n, SampleBlock (&work)[4]);
    // Adds (left + right) x 0.5 of every pair run on `in` to dst (not work[2] or work[3]).
    void AddSpinSend(const SampleBlock& in, SampleBlock& dst, int32_t n, SampleBlock (&work)[4]);
    const SampleBlock& SpinMix() const { return spinMix; }

    // Binaural output: line i times g(i) through source i's renderer pair, added to dstL and
    // dstR. Uses work[2].
    template <class Network>
    void RenderLines(const Network& network, SampleBlock& dstL, SampleBlock& dstR, int32_t n, SampleBlock (&work)[4]) {
        SelectRendererInput(RendererInput::Kind::kOutput);
        for (int32_t i = 0; i < Count(); ++i) {
            const float* line = LatestOf(network.Line(i), n, work[2]);
            const float g = binauralGains[static_cast<size_t>(i)];
            pairs[static_cast<size_t>(i)]->SetRingReads(true);
            pairs[static_cast<size_t>(i)]->ProcessAddScaled(line, g, dstL.data(), dstR.data(), n);
        }
    }
    // One side per line: line i times numerator / (1 + its distance) added to dstL or dstR.
    template <class Network>
    void AddLines(const Network& network, SampleBlock& dstL, SampleBlock& dstR, int32_t n, float numeratorL,
                  float numeratorR, LineSides sides, SampleBlock& scratch) const {
        for (int32_t i = 0; i < Count(); ++i) {
            const bool isLeft = IsLeftLine(sides, i, Count());
            const float g = DistanceGain(isLeft ? numeratorL : numeratorR, delays[static_cast<size_t>(i)], sampleRate);
            AddLatest(network.Line(i), g, isLeft ? dstL : dstR, n, scratch);
        }
    }
    // Source i's renderer pair on `in`, added to dstL and dstR.
    void RenderPair(int32_t i, const SampleBlock& in, SampleBlock& dstL, SampleBlock& dstR, int32_t n);
    // 2 p K for each side, p from "Pan/Depth Y" (percent): 0 gives K on both.
    static void StereoNumerators(float panY, float k, float& left, float& right);

    // Clears the network, then every renderer pair; the design stays.
    template <class Network>
    void Reset(Network& network) {
        network.Reset();
        ResetRenderers();
    }
    // Clears every renderer pair.
    void ResetRenderers() {
        ClearPairs();
        rendererInput.Cleared();
    }

private:
    void ClearPairs();
    // Every line's damping again for its present delay.
    void DesignDamping(const RoomSettings& room);

    std::vector<VirtualSource> sources;
    Int32Array delays;
    SampleBlock binauralGains;  // DistanceGain(K, delay) per line, formed with the delay
    SampleBlock dampingA, dampingB;
    float sweepFloor = 0.0f;
    float flowFloor = 0.0f;  // the sweep's slowest low-band decay over a whole pass
    SampleBlock lineStretch;  // samples line i's taps read beyond its delay, on average
    SampleBlock lowBandStretch;  // samples line i's low-frequency passes run beyond that
    // Samples a line's pass runs beyond its delay in the network's own loop filters (its
    // LoopExtra), for a line of a given delay; null for a network whose loop has none.
    int32_t (*loopExtra)(int32_t delay) = nullptr;
    std::vector<std::unique_ptr<HRTFPairIIR>> pairs;
    RendererInput rendererInput;  // what the pairs hold
    SampleBlock spinMix;
    WindowRule window = nullptr;
    OutputStage stage;
    int32_t sampleRate = 0;
};

}  // namespace orlune
