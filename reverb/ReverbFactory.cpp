/*
 * Maps a mode number to the class that plays it and builds that class from one ReverbArguments,
 * giving each class the shared settings plus its own mode's three values. The mode is wrapped into
 * 0..8 before anything else. After that, a creator installed through SetReverbCreator, if any,
 * takes over every mode and receives the wrapped value.
 */
#include "reverb/ReverbFactory.h"

#include "reverb/ReverbCalliope.h"
#include "reverb/ReverbClio.h"
#include "reverb/ReverbErato.h"
#include "reverb/ReverbEuterpe.h"
#include "reverb/ReverbMelpomene.h"
#include "reverb/ReverbPolyhymnia.h"
#include "reverb/ReverbTerpsichore.h"
#include "reverb/ReverbThalia.h"
#include "reverb/ReverbUrania.h"

namespace orlune {

namespace {

// Every algorithm's constructor takes the same arguments: the common ones, the mode's
// three values, then the two decay rates.
template <class Reverb, typename A, typename B, typename C>
std::unique_ptr<ReverbOrlune> Make(const ReverbArguments& r, A modeValue1, B modeValue2, C modeValue3) {
    // The arguments go in the order the constructors declare them, and the three mode values keep
    // their own types (int32_t or float) through the template.
    return std::make_unique<Reverb>(r.sampleRate, r.blockSize, r.hrtfDatabase, r.seed, r.spatialization,
                                    r.spinModulation, r.scale, r.panDepth, modeValue1, modeValue2, modeValue3,
                                    r.decayRate, r.highFrequencyDecayRate);
}

// One line per mode: the class that plays it.
using Mode0 = ReverbCalliope;    // "Velvet"
using Mode1 = ReverbClio;        // "Lime"
using Mode2 = ReverbErato;       // "Twister"
using Mode3 = ReverbEuterpe;     // "Indigo"
using Mode4 = ReverbMelpomene;   // "Solarium"
using Mode5 = ReverbPolyhymnia;  // "Osmose"
using Mode6 = ReverbTerpsichore;  // "Hedera"
using Mode7 = ReverbThalia;      // "Zyphire"
using Mode8 = ReverbUrania;      // "Neptune"

// Null until SetReverbCreator is called, so the built-in classes are used by default.
ReverbCreator replacementCreator = nullptr;

}  // namespace

void SetReverbCreator(ReverbCreator creator) { replacementCreator = creator; }

std::unique_ptr<ReverbOrlune> CreateReverbOfMode(int32_t mode, const ReverbArguments& r) {
    // Adding the count and taking the remainder again turns C++'s negative remainders positive: -1
    // gives -1, then 8, then 8, while 10 gives 1.
    mode = ((mode % kReverbModeCount) + kReverbModeCount) % kReverbModeCount;
    // The replacement sees the wrapped mode, never the caller's raw value.
    if (replacementCreator) return replacementCreator(mode, r);
    switch (mode) {
        case 0: return Make<Mode0>(r, r.quality, r.specularDecayMultiplier, r.diffuseDecayMultiplier);
        case 1: return Make<Mode1>(r, r.latticePattern, r.discreteAmount, r.blendRate);
        case 2: return Make<Mode2>(r, r.delayModulationRate, r.delayModulationDepth, r.windModulationRate);
        case 3: return Make<Mode3>(r, r.pitchShift, r.pitchSlide, r.echo);
        case 4: return Make<Mode4>(r, r.vibratoRate, r.vibratoDepth, r.swellSends);
        case 5: return Make<Mode5>(r, r.osmosisRate, r.opacity, r.osmosisDirection);
        case 6: return Make<Mode6>(r, r.twirlRate, r.lush, r.mask);
        case 7: return Make<Mode7>(r, r.zyphireModRate, r.bloom, r.air);  // bloom before air
        // Only 8 reaches here, since the wrapping leaves 0..8.
        default: return Make<Mode8>(r, r.nonlinearModRate, r.spread, r.density);  // spread before density
    }
}

}  // namespace orlune
