#pragma once
// The reverberation of one lattice direction of the "Velvet" reverb. The send is
// attenuated and delayed by the distance of the direction's first image, given a 7 Hz
// micro-delay modulation, freed of DC and low-passed by the air of that distance; then a
// damped comb whose loop is the same distance repeats the image at every multiple of it
// (specular part) while a four-line Householder network with random prime delays just
// below the distance adds a diffuse tail. Two such chains, left and right.
//
// Plain class owned by ReverbCalliope. The prime list, its sieve, the random generator
// and the modulation tables belong to the owner and are shared by all voices. Blocks of
// 1 .. blockSize frames; outputs are written, not added to, and must not alias inputs.
//
// Memory: the delay lines and combs hold the distance delay of the room in use and grow,
// keeping their recent past, when a larger room needs more (SetGeometry). A voice may be
// built asleep, with its design but without lines, rings or networks: it draws its delays
// and follows every redesign like an awake one, and Wake gives it everything it needs to
// run, silent, as a voice that never ran would be.

#include <cstdint>
#include <vector>

#include "dsp/BitArray.h"
#include "dsp/DCBlockIIR.h"
#include "dsp/IIRFilterCombDecayOnePole.h"
#include "dsp/IIRFilterDelay.h"
#include "dsp/IIRFilterOnePole.h"
#include "dsp/QuickDelayModLockedIIR.h"
#include "dsp/RandomGenerator.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNDecayHouseholder.h"
#include "reverb/Lattice.h"

namespace orlune {

class CalliopeVoice {
public:
    // scale and maxScale hold three lengths in metres; the multipliers are the ones the
    // owner stores (1 .. 16). reach is ModReach(modDelayTemplate), which an owner of many
    // voices works out once; 0 has the voice work it out.
    CalliopeVoice(const LatticePoint& point, const std::vector<float>& scale, const std::vector<float>& maxScale,
                  float decayRate, float highFrequencyDecayRate, float specularMultiplier, float diffuseMultiplier,
                  int32_t blockSize, int32_t sampleRate, Int32Array& primes, BitArray& primeSieve,
                  RandomGenerator& random, const QuickDelayModLockedIIR& modDelayTemplate, bool awake = true,
                  int32_t reach = 0);
    CalliopeVoice(const CalliopeVoice&) = delete;
    CalliopeVoice& operator=(const CalliopeVoice&) = delete;

    // Travel time in samples (rounded up) to the image at point x scale.
    static int32_t DistanceDelay(const LatticePoint& point, const std::vector<float>& scale, int32_t sampleRate);

    // New room size: moves the delay and comb taps and draws new network delays (eight
    // values of the shared generator). SetDecay must follow to match the damping.
    void SetGeometry(const std::vector<float>& scale);
    void SetDecay(float decayRate, float highFrequencyDecayRate, float specularMultiplier, float diffuseMultiplier);
    // Draws four prime delays per network from 0.7 .. 1.0 times the distance delay.
    void ChoosePrimeDelays();
    // Locks the micro-delay modulation to a host sample position.
    void SetModPhase(double samplePos);
    // Moves the micro-delay modulation back by `samples` (0 .. its table length): where it
    // was before the voice ran samples that are then dropped unheard.
    void StepModulationBack(int32_t samples);
    // Silences every line and ring of both chains; the design stays.
    void Clear();
    // Allocates the lines, rings and networks of an asleep voice (nothing when awake).
    // Only an awake voice may process.
    void Wake();
    bool Awake() const { return awake; }

    // Mono send through the left chain: outL and outR take two lines of its network plus
    // the comb's images.
    void Process(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n);
    // Process for up to kGroup voices on the same send, side by side: each voice's outL[g]
    // and outR[g] are what its own Process writes, bit for bit, but the voices' filter
    // recursions run in one loop and overlap instead of each waiting on its own (eight
    // voices to a loop with SSE2, up to 24 with AVX2: one voice per lane).
    static constexpr int32_t kGroup = 24;
    // The voices read the send from `send`, a line the owner sized with FitSend and into
    // which it wrote its latest block (WriteLine, gain 1): one line for all of them. The n
    // samples end `lead` samples after the send's latest one (0: they are the block just
    // written), which the voices may run ahead by as long as it is at most every voice's
    // distance delay: no tap then reads past the send's latest sample.
    static void ProcessGroup(CalliopeVoice* const* voices, int32_t count, const IIRFilterDelay& send,
                             SampleBlock* const* outL, SampleBlock* const* outR, int32_t n, int32_t lead = 0);
    // Sizes a send line (Init when empty) for voices whose distance delays reach up to
    // largestDelay, in blocks of up to blockSize, with the micro-delay's reach (ModReach);
    // a longer line keeps its recent past.
    static void FitSend(IIRFilterDelay& send, int32_t largestDelay, int32_t blockSize, int32_t reach);
    // in x gain into the line (at its write position, which moves on by n).
    static void WriteLine(IIRFilterDelay& delay, const SampleBlock& in, float gain, int32_t n);
    // Each input through its own chain; each output is its network's sum plus its comb.
    void ProcessStereo(const SampleBlock& inL, const SampleBlock& inR, SampleBlock& outL, SampleBlock& outR, int32_t n);

    // The instruction set the voices' kernels use (a ProcessorTier, chosen at load)
    // and, for tests, a narrower one (false for a tier this processor does not run).
    static int32_t Tier() { return kernelTier; }
    static bool SelectTier(int32_t tier);

    // The chain's delays in one pass: in x gain written into the distance line `delay`, then
    // read back through the micro-delay at the line's tap plus the table's delay. out takes
    // what the delay followed by the micro-delay with a ring of its own gives, bit for bit
    // while the tap stands; the line needs `reach` (at least the largest delay of the table,
    // plus one) and a block beyond its largest tap. modDelay's ring is not used.
    static void RunDistanceDelay(const SampleBlock& in, float gain, int32_t n, IIRFilterDelay& delay,
                                 QuickDelayModLockedIIR& modDelay, int32_t reach, SampleBlock& out);
    // The reach a voice's lines keep for a micro-delay with these tables.
    static int32_t ModReach(const QuickDelayModLockedIIR& modDelay);

    int32_t GetDistanceDelay() const { return distanceDelay; }
    const Int32Array& LineDelaysL() const { return lineDelaysL; }
    const Int32Array& LineDelaysR() const { return lineDelaysR; }
    float CombA() const { return combA; }
    float CombB() const { return combB; }

private:
    static constexpr size_t kLineCount = 4;  // lines of each network

    void ComputeAir();
    // Delay lines and combs able to serve distanceDelay, grown with some room to spare.
    void FitLines();
    // The chain's gain, delay and micro-delay (RunDistanceDelay), into scratchL.
    void RunDelays(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay);
    // The left chains' DC blockers, air filters and combs of `Count` voices in one loop,
    // four voices to a vector.
    template <int32_t Count>
    static void RunFilters(CalliopeVoice* const* voices, int32_t n);
    // The same for up to kGroup voices, with AVX2, eight voices to a vector.
    static void RunFiltersWide(CalliopeVoice* const* voices, int32_t count, int32_t n);
    static void RunFiltersNarrow(CalliopeVoice* const* voices, int32_t count, int32_t n);
    static int32_t kernelTier;
    // The left network and the two line reads of Process, after the left chain ran.
    void FinishProcess(SampleBlock& outL, SampleBlock& outR, int32_t n);
    // Lines 0 and 1 of the left network, times 4, plus the comb: the outputs of Process.
    void ReadSides(SampleBlock& outL, SampleBlock& outR, int32_t n);
    // outL and outR (holding lines 0 and 1) times 4, plus the comb.
    void AddComb(SampleBlock& outL, SampleBlock& outR, int32_t n);
    // Runs one chain on input x g; leaves the air filter's output in scratchL and the
    // comb's in scratchR.
    void RunChain(const SampleBlock& in, int32_t n, IIRFilterDelay& delay, QuickDelayModLockedIIR& modDelay,
                  DCBlockIIR& dcBlock, IIRFilterOnePole& air, IIRFilterCombDecayOnePole& comb);
    // RunChain after the delays: from scratchL on.
    void RunChainFilters(int32_t n, DCBlockIIR& dcBlock, IIRFilterOnePole& air, IIRFilterCombDecayOnePole& comb);
    // The micro-delay of the block just written into `delay`, read at `tap` (and the table's
    // delay); with Scale, every sample read is times gain first.
    template <bool Scale>
    static void ReadModulated(const IIRFilterDelay& delay, int32_t tap, float gain, int32_t n,
                              QuickDelayModLockedIIR& modDelay, int32_t reach, SampleBlock& out);
    float InputGain() const;

    Int32Array* primes;
    BitArray* primeSieve;
    RandomGenerator* random;
    int32_t blockSize;
    int32_t sampleRate;
    LatticePoint point;
    std::vector<float> scale;
    float decayRate;
    float highFrequencyDecayRate;
    int32_t distanceDelay = 0;
    float inputGain = 1.0f;  // InputGain() at the distance delay in force
    int32_t largestRoomDelay = 0;  // distance delay in the largest room the owner allows
    int32_t modReach = 1;          // the micro-delay's reach into the distance line
    bool awake = false;
    IIRFilterDelay delayL, delayR;
    QuickDelayModLockedIIR modDelayL, modDelayR;
    DCBlockIIR dcBlockL, dcBlockR;
    IIRFilterOnePole airL, airR;
    float airA = 0.0f, airB = 0.0f;
    IIRFilterCombDecayOnePole combL, combR;
    float combA = 0.0f, combB = 0.0f;
    FDNDecayHouseholder networkL, networkR;
    SampleBlock dampingAL, dampingAR, dampingBL, dampingBR;
    Int32Array lineDelaysL, lineDelaysR;
    SampleBlock scratchL, scratchR;
};

}  // namespace orlune
