// Where a parameter's new value goes. Every parameter but the 36 of the sources has one row
// in the table below: where its value is cached (in the unit the audio code uses), when a
// new value acts, the reverb setter it reaches and what the plug-in does after. The set-up
// fills every cache from the same rows; the sources follow one rule of their own. Every
// call ends with the reverb's Update and the refresh of what the change marked.

#include <cstddef>
#include <type_traits>

#include "plugin/Orlune.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFPairIIR.h"

namespace orlune {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A parameter value in the unit of its cache, computed in double precision first.
float Plain(double v) { return static_cast<float>(v); }
int32_t Whole(double v) { return static_cast<int32_t>(v); }  // truncated toward zero
bool Flag(double v) { return v != 0.0; }
float Radians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }
// The head's pitch angle runs against the parameter's sign.
float PitchRadians(double degrees) { return static_cast<float>(degrees * kPi / -180.0); }
// A source's polar angle from the vertical, from its elevation above the horizon.
float PolarAngle(double elevation) { return static_cast<float>(kPi / 2.0 - elevation * kPi / 180.0); }
float RadiansPerSecond(double revolutions) { return static_cast<float>(2.0 * kPi * revolutions); }
float Fraction(double percent) { return static_cast<float>(percent / 100.0); }
float DecayRate(double reverbTimeSeconds) { return static_cast<float>(-60.0 / reverbTimeSeconds); }  // dB/s
float Negated(double v) { return static_cast<float>(-v); }
int32_t ModeOf(double v) { return static_cast<int32_t>(v) % kReverbModeCount; }

// The reverb setters that take more than one cached value.
void SetDelayModulation(ReverbOrlune& r, const ReverbArguments& a) {
    r.SetDelayModulation(a.delayModulationRate, a.delayModulationDepth, a.windModulationRate);
}
void SetVibratoModulation(ReverbOrlune& r, const ReverbArguments& a) {
    r.SetVibratoModulation(a.vibratoRate, a.vibratoDepth);
}

}  // namespace

struct OrluneRoutes {
    using R = ReverbOrlune;
    using A = ReverbArguments;

    // When a new value acts.
    enum class Acts {
        // Every time: what it does is to store a value, or to do again what was done (the
        // editor's controls, the data set's settings), which a value set again leaves as is.
        Always,
        // Only when, converted as it would be cached (in single precision, truncated; for the
        // mode its remainder by 9), it differs from the cached value: a reverb setter or a
        // plug-in step reached again with the value it has would redesign or restart
        // something a tail is running through.
        OnChange,
    };
    using enum Acts;

    // One cached value: read widened to double, written from a parameter value.
    struct Cache {
        double (*read)(const Orlune&) = nullptr;
        void (*write)(Orlune&, double) = nullptr;
        double (*converted)(double) = nullptr;  // a parameter value as `write` would cache it
    };

    struct Route {
        int param;
        Acts acts;
        Cache cache;                                // none: nothing is cached
        void (*setter)(R&, const A&) = nullptr;     // the current reverb's setter, fed from the cache
        void (*then)(Orlune&) = nullptr;            // what the plug-in does after
    };

    static const Route kTable[];
    static const Route* Find(int param);
    static void Apply(Orlune& p, const Route& route, double v);

    // The member reached from the plug-in through Path (a member, a member of that...),
    // converted by Convert.
    template <auto Convert, auto... Path>
    struct Field {
        static double Read(const Orlune& p) { return static_cast<double>((p .* ... .* Path)); }
        static void Write(Orlune& p, double v) { (p .* ... .* Path) = Convert(v); }
        static double Converted(double v) { return static_cast<double>(Convert(v)); }
    };
    template <auto Convert, auto... Path>
    static constexpr Cache In{&Field<Convert, Path...>::Read, &Field<Convert, Path...>::Write,
                              &Field<Convert, Path...>::Converted};
    // Element I of a three-value reverb argument (room scale, pan/depth).
    template <size_t I, auto Triple>
    struct ElementOf {
        static double Read(const Orlune& p) { return static_cast<double>((p.reverbArgs_.*Triple)[I]); }
        static void Write(Orlune& p, double v) { (p.reverbArgs_.*Triple)[I] = Plain(v); }
    };
    template <size_t I, auto Triple>
    static constexpr Cache Element{&ElementOf<I, Triple>::Read, &ElementOf<I, Triple>::Write,
                                   &Field<Plain>::Converted};

    // Hands the cached Member to a one-value setter.
    template <auto Setter, auto Member>
    static void Feed(R& r, const A& a) { (r.*Setter)(a.*Member); }

    // A reverb setting: cached as Member of the reverb arguments, handed to Setter (a setter
    // of one value, or a function that calls a setter of several cached values).
    template <auto Member, auto Setter, auto Convert = Plain>
    static constexpr Route Setting(int param, Acts acts, void (*then)(Orlune&) = nullptr) {
        if constexpr (std::is_member_function_pointer_v<decltype(Setter)>) {
            return {param, acts, In<Convert, &Orlune::reverbArgs_, Member>, &Feed<Setter, Member>, then};
        } else {
            return {param, acts, In<Convert, &Orlune::reverbArgs_, Member>, Setter, then};
        }
    }
    // One of the room's three sizes: the reverb is given all three.
    template <size_t I>
    static constexpr Route RoomSize(int param) {
        return {param, Acts::OnChange, Element<I, &A::scale>, &Feed<&R::SetScale, &A::scale>};
    }

    // What the plug-in does after a new value.
    static void HeadMoved(Orlune& p) {
        p.SetMapOrientation(p.baseOrientation_);
        p.orientationChanged_ = true;
    }
    static void TurnChanged(Orlune& p) { p.orientationChanged_ = true; }
    static void EchoChanged(Orlune& p) { p.echoChanged_ = true; }
    static void DecayChanged(Orlune& p) { p.RetargetDecay(); }
    static void PushItdScale(Orlune& p) { p.dataSet_->SetITDScale(p.itdScale_); }
    static void PushHemisphere(Orlune& p) { p.dataSet_->hemisphereITD = p.hemisphere_; }
    static void PushDataSetMode(Orlune& p) { p.dataSet_->SetMode(Orlune::DataSetMode(p.reverbArgs_.spatialization)); }
    static void ShowActiveSource(Orlune& p) { p.ShowActiveSourceControls(p.activeSource_); }
    static void ReportLatency(Orlune& p) { p.ReportLatency(); }
    static void CreateReverb(Orlune& p) { p.CreateReverb(); }
    static void ResetReverb(Orlune& p) { p.reverb_->Reset(); }
    // Only mode 0 plays "Quality": its tail restarts with the new voices.
    static void ResetQualityMode(Orlune& p) {
        if (p.reverbMode_ == 0) p.reverb_->Reset();
    }
};

// Parameters 0 to 20 and 57 to 88 (21 to 56 are the sources'; 57 "Dummy var" and 58 "Dummy
// Var 2" have no route). Every reverb setter goes to the current reverb whatever its mode: a
// setter of another mode's value only stores it, and the cache is what the next mode's
// reverb is built from.
const OrluneRoutes::Route OrluneRoutes::kTable[] = {
    {kOrientationYaw, Always, In<Radians, &Orlune::baseOrientation_, &Point3::z>, nullptr, HeadMoved},
    {kOrientationPitch, Always, In<PitchRadians, &Orlune::baseOrientation_, &Point3::y>, nullptr, HeadMoved},
    {kOrientationTurnRate, Always, In<RadiansPerSecond, &Orlune::turnRate_>, nullptr, TurnChanged},
    {kGain, Always, In<Plain, &Orlune::gainTarget_>},
    {kSends, Always, In<Plain, &Orlune::sendLevel_>},
    Setting<&A::specularDecayMultiplier, &R::SetSpecularDecayMultiplier>(kSpecularDecayMultiplier, OnChange),
    Setting<&A::diffuseDecayMultiplier, &R::SetDiffuseDecayMultiplier>(kDiffuseDecayMultiplier, OnChange),
    // The decay rates reach the reverb and the echo through the plug-in's decay glide.
    {kHighFrequencyDampening, OnChange, In<Negated, &Orlune::reverbArgs_, &A::highFrequencyDecayRate>, nullptr,
     DecayChanged},
    {kReverbTime, OnChange, In<DecayRate, &Orlune::reverbArgs_, &A::decayRate>, nullptr, DecayChanged},
    RoomSize<0>(kScaleX),
    RoomSize<1>(kScaleY),
    RoomSize<2>(kScaleZ),
    {kScaleInterauralDelay, Always, In<Plain, &Orlune::itdScale_>, nullptr, PushItdScale},
    {kPanDepthY, OnChange, Element<1, &A::panDepth>, &Feed<&R::SetPanDepth, &A::panDepth>},
    Setting<&A::quality, &R::SetQuality, Whole>(kQuality, OnChange, ResetQualityMode),
    Setting<&A::spatialization, &R::SetSpatialization, Flag>(kEnableSpatialization, OnChange, PushDataSetMode),
    Setting<&A::spinModulation, &R::SetSpinModulation, Flag>(kSpinModulation, OnChange, ResetReverb),
    {kSoloReverb, Always, In<Flag, &Orlune::soloReverb_>},
    {kSwapTurnAxis, Always, In<Flag, &Orlune::swapTurnAxis_>},
    Setting<&A::seed, &R::SetRandomSeed, Whole>(kRandomSeed, OnChange),
    {kActiveSource, Always, In<Whole, &Orlune::activeSource_>, nullptr, ShowActiveSource},
    {kEnableZeroLatency, Always, In<Flag, &Orlune::zeroLatency_>, nullptr, ReportLatency},
    {kEnableHemisphereITD, Always, In<Flag, &Orlune::hemisphere_>, nullptr, PushHemisphere},
    {kRotationRange, Always, In<Whole, &Orlune::rotationRange_>, nullptr, TurnChanged},
    {kMix, Always, In<Fraction, &Orlune::mixTarget_>},
    {kDubDelay, Always, {}, nullptr, EchoChanged},  // the echo's refresh reads it
    {kReverbMode, OnChange, In<ModeOf, &Orlune::reverbMode_>, nullptr, CreateReverb},
    Setting<&A::latticePattern, &R::SetLatticePattern, Whole>(kLatticePattern, OnChange),
    Setting<&A::discreteAmount, &R::SetDiscreteAmount>(kDiscreteAmount, OnChange),
    Setting<&A::blendRate, &R::SetBlendRate>(kBlendRate, OnChange),
    Setting<&A::delayModulationRate, SetDelayModulation>(kDelayModulationRate, OnChange),
    Setting<&A::delayModulationDepth, SetDelayModulation>(kDelayModulationDepth, OnChange),
    Setting<&A::windModulationRate, SetDelayModulation>(kWindModulationRate, OnChange),
    Setting<&A::pitchShift, &R::SetPitchShift>(kPitchShift, OnChange),
    Setting<&A::pitchSlide, &R::SetPitchSlide, Whole>(kPitchSlide, OnChange),
    Setting<&A::echo, &R::SetEcho>(kEcho, OnChange),
    Setting<&A::vibratoRate, SetVibratoModulation>(kVibModulationRate, OnChange),
    Setting<&A::vibratoDepth, SetVibratoModulation>(kVibModulationDepth, OnChange),
    Setting<&A::swellSends, &R::SetSwellSends>(kSwellSends, OnChange),
    Setting<&A::osmosisRate, &R::SetOsmosisRate>(kOsmosisRate, OnChange),
    Setting<&A::opacity, &R::SetOpacity>(kOpacity, OnChange),
    Setting<&A::osmosisDirection, &R::SetOsmosisDirection>(kOsmosisDirection, OnChange),
    Setting<&A::twirlRate, &R::SetTwirlRate>(kTwirlRate, OnChange),
    Setting<&A::lush, &R::SetLush>(kLush, OnChange),
    Setting<&A::mask, &R::SetMask>(kMask, OnChange),
    Setting<&A::zyphireModRate, &R::SetZyphireModRate>(kZyphireModRate, OnChange),
    Setting<&A::air, &R::SetAir>(kAir, OnChange),
    Setting<&A::bloom, &R::SetBloom>(kBloom, OnChange),
    Setting<&A::nonlinearModRate, &R::SetNonlinearModRate>(kNonlinearModRate, OnChange),
    Setting<&A::density, &R::SetDensity>(kDensity, OnChange),
    Setting<&A::spread, &R::SetSpread>(kSpread, OnChange),
};

const OrluneRoutes::Route* OrluneRoutes::Find(int param) {
    for (const Route& route : kTable) {
        if (route.param == param) return &route;
    }
    return nullptr;
}

void OrluneRoutes::Apply(Orlune& p, const Route& route, double v) {
    const Cache& c = route.cache;
    if (route.acts == OnChange && c.converted(v) == c.read(p)) return;
    if (c.write) c.write(p, v);
    if (route.setter) route.setter(*p.reverb_, p.reverbArgs_);
    if (route.then) route.then(p);
}

// --- Set-up ---

void Orlune::CacheParameters() {
    for (const OrluneRoutes::Route& route : OrluneRoutes::kTable) {
        if (route.cache.write) route.cache.write(*this, Param(route.param));
    }
    muteFlags_ = 0;
    for (int s = 0; s < kNumSources; ++s) {
        const auto i = static_cast<size_t>(s);
        const float theta = PolarAngle(Param(SourceParamIndex(s, kSourceElevation)));
        const float phi = Radians(Param(SourceParamIndex(s, kSourceAzimuth)));
        sourceAngles_[i] = Point3(0.0f, theta, phi);
        sourcePositions_[i] = SphericalToCartesian(theta, phi);
        sourceDistances_[i] = static_cast<float>(Param(SourceParamIndex(s, kSourceDistance)));
        if (Param(SourceParamIndex(s, kSourceMute)) != 0.0) muteFlags_ |= 1u << s;
    }
}

// --- A change ---

void Orlune::ParameterChanged(int index) {
    PluginLock lock(Mutex());
    if (ParameterAt(index)) RouteParameter(index, Param(index));
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->Update();
    if (sourcesChanged_) RefreshRenderers();
    if (echoChanged_) RefreshEcho();
    sourcesChanged_ = false;
    echoChanged_ = false;
}

void Orlune::RouteParameter(int index, double v) {
    if (IsSourceParam(index)) {
        RouteSourceParameter((index - kFirstSourceParam) / 4, (index - kFirstSourceParam) % 4, v);
        return;
    }
    if (const OrluneRoutes::Route* route = OrluneRoutes::Find(index)) OrluneRoutes::Apply(*this, *route, v);
}

void Orlune::RouteSourceParameter(int s, int k, double v) {
    const auto i = static_cast<size_t>(s);
    switch (k) {
        case kSourceAzimuth:
        case kSourceElevation:
            if (k == kSourceAzimuth) {
                sourceAngles_[i].z = Radians(v);
            } else {
                sourceAngles_[i].y = PolarAngle(v);
            }
            sourcePositions_[i] = SphericalToCartesian(sourceAngles_[i].y, sourceAngles_[i].z);
            SetMapSourceDirection(s, sourcePositions_[i]);
            sourcesChanged_ = true;
            break;
        case kSourceDistance:
            sourceDistances_[i] = static_cast<float>(v);
            SetMapSourceDistance(s, static_cast<float>(v));
            sourcesChanged_ = true;
            break;
        default: {
            const bool muted = v != 0.0;
            if (muted == SourceMuted(s)) break;
            if (muted) {
                muteFlags_ |= 1u << s;
            } else {
                muteFlags_ &= ~(1u << s);
                // An unmuted source starts without stale history.
                if (i < renderers_.size()) renderers_[i]->Reset();
            }
            SetMapSourceMuted(s, muted);
            break;
        }
    }
}

void Orlune::RefreshRenderers() {
    for (int s = 0; s < kNumSources && static_cast<size_t>(s) < renderers_.size(); ++s) {
        const auto i = static_cast<size_t>(s);
        renderers_[i]->SetDistanceWeight(DistanceWeight(sourceDistances_[i]));
        renderers_[i]->SetPosition(sourcePositions_[i]);
    }
}

void Orlune::RefreshEcho() {
    const int32_t delay = EchoDelayFor(Param(kDubDelay));
    float g1 = 0.0f, g2 = 0.0f;
    EchoGains(delay, g1, g2);
    if (delay != echoDelay_) {
        echoDelay_ = delay;
        echo_.SetDelay(delay);
        echo_.Reset();
    }
    echo_.SetGains(g1, g2);
}

// --- State ---

int Orlune::ReadState(const StateChunk* chunk, int startPos) {
    PluginLock lock(Mutex());
    const double mix = MixControlValue();
    const int result = UnserializeParams(chunk, startPos);
    // A refused state changed nothing: "Mix" is not turned back (which could move it by a
    // rounding step and would tell the host of a change).
    if (mixLock && result >= 0) SetMixControlValue(mix);
    return result;
}

}  // namespace orlune
