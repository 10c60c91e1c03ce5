#include "reverb/ReverbCalliope.h"

#include <algorithm>
#include <cmath>

#include "dsp/Float4.h"
#include "dsp/GeneratePrimes.h"
#include "fdn/FDNFrame.h"
#include "reverb/BuildModulationTable.h"
#include "spatial/Quaternion.h"

namespace orlune {

namespace {

constexpr float kLatticeRadius = 4.0f;
constexpr float kMaxScale = 23.0f;  // the largest room the scale parameters allow, metres
constexpr int32_t kInitialPrimeLimit = 10000;
constexpr float kHalfPi = 1.5707963267948966f;

// Every sign combination of the point's non-zero coordinates, x outermost, negative first.
std::vector<LatticePoint> MirrorImages(const LatticePoint& p) {
    auto values = [](int32_t v) { return v == 0 ? std::vector<int32_t>{0} : std::vector<int32_t>{-v, v}; };
    std::vector<LatticePoint> images;
    for (int32_t x : values(p.coordinates[0]))
        for (int32_t y : values(p.coordinates[1]))
            for (int32_t z : values(p.coordinates[2])) images.push_back(LatticePoint{3, {x, y, z}});
    return images;
}

void AddScaled(SampleBlock& dst, const SampleBlock& src, float g, int32_t n) {
    for (int32_t k = 0; k < n; ++k) dst[k] += g * src[k];
}

// dst += g x one side of a voice's block.
template <class Block>
void AddScaled(float* dst, const Block& src, float g, int32_t n) {
    for (int32_t k = 0; k < src.n0; ++k) dst[k] += g * src.p0[k];
    for (int32_t k = src.n0; k < n; ++k) dst[k] += g * src.p1[k - src.n0];
}

}  // namespace

float ReverbCalliope::DecayMultiplier(float x) {
    const float inner = static_cast<float>((1.0 - static_cast<double>(x)) * 3.0 + 1.0);
    return inner * inner;
}

float ReverbCalliope::QualityRadius(int32_t q) {
    switch (q) {
        case 1: return 2.0f;
        case 2: return 2.5f;
        case 3: return 3.0f;
        case 4: return 3.5f;
        case 5: return 4.0f;
        default: return 0.0f;
    }
}

ReverbCalliope::ReverbCalliope(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                               bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                               const std::vector<float>& panDepth_, int32_t quality_, float specular, float diffuse,
                               float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    quality = quality_;
    specularDecayMultiplier = DecayMultiplier(specular);
    diffuseDecayMultiplier = DecayMultiplier(diffuse);

    GeneratePrimes(kInitialPrimeLimit, primes, primeSieve);
    random.Seed(randomSeed);
    Lattice(kLatticeRadius).SelectWithinRadius(kLatticeRadius, latticePoints, latticeDistances);
    BuildVoices();
    ListActiveVoices();
    Update();
}

ReverbCalliope::~ReverbCalliope() = default;

void ReverbCalliope::BuildVoices() {
    const size_t count = latticePoints.size();
    voices.resize(count);
    activeVoices.reserve(count);
    mirrorPoints.resize(count);
    hrtfLeft.resize(count);
    hrtfRight.resize(count);
    inputLeft.resize(count);
    inputRight.resize(count);
    sumLeft.clear();
    sumRight.clear();
    outputs.assign(count, VoiceOutput{});
    runLength.assign(count, 0);
    voiceBlock = std::max(blockSize, kRunAhead);

    // The 7 Hz micro-delay: one shared table set, one ring per delay line.
    const int32_t depth = std::max(2, static_cast<int32_t>(static_cast<float>(sampleRate) * 0.0002f));
    modTables = std::make_shared<DelayModTables>();
    BuildModulationTable(modTables->delayInt, modTables->delayIntPlus1, modTables->delayFrac, sampleRate, depth);
    modDelayTemplate =
        QuickDelayModLockedIIR(modTables, fdn::PowerOfTwoAbove(static_cast<uint32_t>(blockSize + depth)), blockSize);
    modDelayTemplate.waveform = 0;
    modDelayTemplate.rate = 7;
    modDelayTemplate.depth = depth;
    modDelayTemplate.position = 0;

    const std::vector<float> maxScale(3, kMaxScale);
    const float radius = QualityRadius(quality);
    modReach = CalliopeVoice::ModReach(modDelayTemplate);  // once: it scans the tables
    for (size_t i = 0; i < count; ++i) {
        voices[i] = std::make_unique<CalliopeVoice>(latticePoints[i], scale, maxScale, decayRate,
                                                    highFrequencyDecayRate, specularDecayMultiplier,
                                                    diffuseDecayMultiplier, voiceBlock, sampleRate, primes,
                                                    primeSieve, random, modDelayTemplate,
                                                    latticeDistances[i] <= radius, modReach);
        if (voices[i]->Awake()) AllocateOutput(i);
        mirrorPoints[i] = MirrorImages(latticePoints[i]);
        inputLeft[i] = std::make_unique<HRTFInputRing>(hrtfDatabase, blockSize);
        inputRight[i] = std::make_unique<HRTFInputRing>(hrtfDatabase, blockSize);
        sumLeft.emplace_back(*hrtfDatabase, blockSize);
        sumRight.emplace_back(*hrtfDatabase, blockSize);
        hrtfLeft[i].reserve(mirrorPoints[i].size());
        hrtfRight[i].reserve(mirrorPoints[i].size());
        for (const LatticePoint& m : mirrorPoints[i]) {
            Point3 direction(static_cast<float>(m.coordinates[0]) * scale[0],
                             static_cast<float>(m.coordinates[1]) * scale[1],
                             static_cast<float>(m.coordinates[2]) * scale[2]);
            direction.Normalize();
            hrtfLeft[i].emplace_back(hrtfDatabase, direction, HRTFDatabase::kLeftEar, 1.0f);
            hrtfRight[i].emplace_back(hrtfDatabase, direction, HRTFDatabase::kRightEar, 1.0f);
            hrtfLeft[i].back().SetFusedSums(true);
            hrtfRight[i].back().SetFusedSums(true);
        }
    }
}

void ReverbCalliope::AllocateOutput(size_t i) {
    VoiceOutput& o = outputs[i];
    if (!o.left.empty()) return;
    for (SampleBlock* b : {&o.left, &o.right}) b->assign(static_cast<size_t>(voiceBlock), 0.0f);
    for (SampleBlock* b : {&o.carryLeft, &o.carryRight}) b->assign(static_cast<size_t>(kRunAhead), 0.0f);
}

void ReverbCalliope::FitSend() {
    int32_t largest = 1;
    for (const auto& v : voices) largest = std::max(largest, v->GetDistanceDelay());
    CalliopeVoice::FitSend(send, largest, blockSize, modReach);
}

void ReverbCalliope::SetRandomSeed(uint32_t seed) {
    randomSeed = seed;
    geometryDirty = true;
}

void ReverbCalliope::SetQuality(int32_t value) {
    quality = value;
    // A voice that stops keeps nothing: what it ran ahead would play late when it came
    // back, and its own tail would resume as of when it stopped.
    const float radius = QualityRadius(quality);
    for (const size_t i : activeVoices) {
        if (!IsActive(i, radius)) SilenceVoice(i);
    }
    WakeAdmittedVoices();
    ListActiveVoices();
}

void ReverbCalliope::ListActiveVoices() {
    const float radius = QualityRadius(quality);
    activeVoices.clear();  // reserved for every voice: never allocates
    for (size_t i = 0; i < voices.size(); ++i) {
        if (IsActive(i, radius)) activeVoices.push_back(i);
    }
}

void ReverbCalliope::WakeAdmittedVoices() {
    const float radius = QualityRadius(quality);
    for (size_t i = 0; i < voices.size(); ++i) {
        if (latticeDistances[i] <= radius) {
            voices[i]->Wake();
            AllocateOutput(i);
        }
    }
}

void ReverbCalliope::SetScale(const std::vector<float>& s) {
    scale = s;
    geometryDirty = true;
}

void ReverbCalliope::SetPanDepth(const std::vector<float>& p) {
    panDepth = p;
    panDirty = true;
}

void ReverbCalliope::SetSpecularDecayMultiplier(float x) {
    specularDecayMultiplier = DecayMultiplier(x);
    decayDirty = true;
}

void ReverbCalliope::SetDiffuseDecayMultiplier(float x) {
    diffuseDecayMultiplier = DecayMultiplier(x);
    decayDirty = true;
}

void ReverbCalliope::SetDecayRate(float dbPerSecond) {
    decayRate = dbPerSecond;
    decayDirty = true;
}

void ReverbCalliope::SetHighFrequencyDecayRate(float dbPerSecond) {
    highFrequencyDecayRate = dbPerSecond;
    decayDirty = true;
}

void ReverbCalliope::UpdateImageDirections(size_t i) {
    const float px = panDepth[0] / 100.0f, py = panDepth[1] / 100.0f, pz = panDepth[2] / 100.0f;
    for (size_t j = 0; j < mirrorPoints[i].size(); ++j) {
        const std::vector<int32_t>& c = mirrorPoints[i][j].coordinates;
        Point3 direction((px + static_cast<float>(c[0])) * scale[0], (py + static_cast<float>(c[1])) * scale[1],
                         (pz + static_cast<float>(c[2])) * scale[2]);
        direction.Normalize();
        hrtfLeft[i][j].SetPosition(direction);
        hrtfRight[i][j].SetPosition(direction);
    }
    sumLeft[i].Clear();
    sumRight[i].Clear();
}

void ReverbCalliope::Update() {
    // One seed for the whole pass: each voice's delays depend on the seed and its place.
    if (geometryDirty) random.Seed(randomSeed);
    for (size_t i = 0; i < voices.size(); ++i) {
        if (geometryDirty) voices[i]->SetGeometry(scale);
        if (decayDirty || geometryDirty) {
            voices[i]->SetDecay(decayRate, highFrequencyDecayRate, specularDecayMultiplier, diffuseDecayMultiplier);
        }
        if (geometryDirty || panDirty) UpdateImageDirections(i);
    }
    if (geometryDirty) FitSend();
    geometryDirty = panDirty = decayDirty = false;
}

int32_t ReverbCalliope::ActiveVoiceCount() const { return static_cast<int32_t>(activeVoices.size()); }

int32_t ReverbCalliope::ImageCount() const {
    int32_t n = 0;
    for (const size_t i : activeVoices) n += static_cast<int32_t>(mirrorPoints[i].size());
    return n;
}

void ReverbCalliope::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    if (n <= 0) return;
    dcBlock.AddOutput(outL, outR, n, [&](SampleBlock& left, SampleBlock& right) { AddPath(in, left, right, n); });
}

void ReverbCalliope::AddPath(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    // The images' ears render the voices (binaural), the send (spin) or nothing.
    using Kind = RendererInput::Kind;
    if (imageInput.Select(!spatialization ? Kind::kNone : spinModulation ? Kind::kSend : Kind::kOutput)) ClearImages();
    SampleBlock& w0 = work[0];
    SampleBlock& w1 = work[1];
    SampleBlock& w2 = work[2];
    SampleBlock& w3 = work[3];

    if (!spinModulation && !spatialization) {
        // Stereo without rendering: the m-weighted voices, panned by "Pan/Depth Y".
        std::fill(w2.begin(), w2.begin() + n, 0.0f);
        std::fill(w3.begin(), w3.begin() + n, 0.0f);
        ForActiveVoices(in, n, [&](size_t i, const VoiceBlock& l, const VoiceBlock& r) {
            const float m = static_cast<float>(mirrorPoints[i].size());
            AddScaled(w2.data(), l, m, n);
            AddScaled(w3.data(), r, m, n);
        });
        const float g = (panDepth[1] / 100.0f + 1.0f) * 0.5f;
        AddScaled(outL, w2, 1.0f - g, n);
        AddScaled(outR, w3, g, n);
    } else if (!spinModulation) {
        // Each voice heard from every mirror image of its direction. The images are mixed on
        // a bus of their own and the bus added to the outputs once, so that they round at the
        // reverb's own level, not at that of the direct sound already in the outputs.
        std::fill(w0.begin(), w0.begin() + n, 0.0f);
        std::fill(w1.begin(), w1.begin() + n, 0.0f);
        ForActiveVoices(in, n, [&](size_t i, const VoiceBlock& l, const VoiceBlock& r) {
            RenderImages(i, l, r, w0.data(), w1.data(), n);
        });
        AddBlock(outL.data(), w0.data(), n);
        AddBlock(outR.data(), w1.data(), n);
    } else if (!spatialization) {
        // The send's balance follows the listener's head turn.
        const float a = (panDepth[1] / 100.0f) * kHalfPi;
        const Point3 p(std::cos(a), std::sin(a), 0.0f);
        const Point3 r = hrtfDatabase ? Quaternion::Rotate(hrtfDatabase->orientation, p) : p;
        const float g = (r.y + 1.0f) * 0.5f;
        for (int32_t k = 0; k < n; ++k) {
            w2[k] = (1.0f - g) * in[k];
            w3[k] = g * in[k];
        }
        for (const size_t i : activeVoices) {
            const float m = static_cast<float>(mirrorPoints[i].size());
            voices[i]->ProcessStereo(w2, w3, w0, w1, n);
            AddScaled(outL, w0, m, n);
            AddScaled(outR, w1, m, n);
        }
    } else {
        // The image directions filter the send before the voice reverberates it.
        for (const size_t i : activeVoices) {
            const size_t images = mirrorPoints[i].size();
            std::fill(w0.begin(), w0.begin() + n, 0.0f);
            std::fill(w1.begin(), w1.begin() + n, 0.0f);
            RenderImages(i, in.data(), in.data(), w0.data(), w1.data(), n);
            const float inv = 1.0f / static_cast<float>(images);
            for (int32_t k = 0; k < n; ++k) {
                w0[k] *= inv;
                w1[k] *= inv;
            }
            voices[i]->ProcessStereo(w0, w1, w2, w3, n);
            const float m = static_cast<float>(images);
            AddScaled(outL, w2, m, n);
            AddScaled(outR, w3, m, n);
        }
    }
}

void ReverbCalliope::RunVoices(int32_t n) {
    constexpr int32_t G = CalliopeVoice::kGroup;
    const int32_t count = static_cast<int32_t>(activeVoices.size());
    // Phases of at least eight voices (a lane group of the voices' kernels) each, at most
    // one per host block of a run. A run is `span` samples: up to kRunAhead, and at most
    // two host blocks per phase (four for a single phase), so that the block that runs a
    // phase carries no more than about twice the voice work of all voices kept in step
    // with the host (four times that of at most eight). A fresh voice's first run is
    // shorter by its phase's share of the span (a multiple of eight samples), which
    // staggers the phases.
    const int32_t phases = std::clamp((count + 7) / 8, 1, std::max(kRunAhead / n, 1));
    const int32_t span = std::max(n, std::min(kRunAhead, 2 * n * std::max(phases, 2)));
    const int32_t spacing = (span / phases) & ~7;
    // The length of each active voice's run this block (0: it has enough ready).
    int32_t* length = runLength.data();
    for (int32_t j = 0; j < count; ++j) {
        const size_t i = activeVoices[static_cast<size_t>(j)];
        const VoiceOutput& o = outputs[i];
        length[j] = 0;
        if (o.ready >= n) continue;
        // Ready samples after the run.
        int32_t target = o.fresh ? std::max(n, span - (j * phases / count) * spacing) : span;
        // No further than the voice's distance delay beyond the send's latest sample.
        target = std::min(target, n + voices[i]->GetDistanceDelay());
        length[j] = target - o.ready;
    }
    // Voices with as much ready and as long a run go together.
    CalliopeVoice* group[G];
    SampleBlock* left[G];
    SampleBlock* right[G];
    for (int32_t first = 0; first < count; ++first) {
        if (length[first] == 0) continue;
        const int32_t c = length[first];
        const int32_t ready = outputs[activeVoices[static_cast<size_t>(first)]].ready;
        int32_t size = 0;
        for (int32_t j = first; j < count && size < G; ++j) {
            const size_t i = activeVoices[static_cast<size_t>(j)];
            VoiceOutput& o = outputs[i];
            if (length[j] != c || o.ready != ready) continue;
            length[j] = 0;
            // What is left of the last run, kept in front of the new one.
            std::copy_n(o.left.begin() + o.start, o.ready, o.carryLeft.begin());
            std::copy_n(o.right.begin() + o.start, o.ready, o.carryRight.begin());
            o.carried = o.ready;
            o.ready += c;
            o.start = 0;
            o.fresh = false;
            group[size] = voices[i].get();
            left[size] = &o.left;
            right[size++] = &o.right;
        }
        CalliopeVoice::ProcessGroup(group, size, send, left, right, c, ready + c - n);
    }
}

template <class Use>
void ReverbCalliope::ForActiveVoices(const SampleBlock& in, int32_t n, Use use) {
    CalliopeVoice::WriteLine(send, in, 1.0f, n);
    RunVoices(n);
    for (const size_t i : activeVoices) {
        VoiceOutput& o = outputs[i];
        const int32_t n0 = std::min(o.carried, n);
        const VoiceBlock l{o.carryLeft.data(), o.left.data() + o.start, n0};
        const VoiceBlock r{o.carryRight.data(), o.right.data() + o.start, n0};
        use(i, l, r);
        o.start += n - n0;
        o.ready -= n;
        o.carried = 0;
    }
}

void ReverbCalliope::RenderImages(size_t i, const VoiceBlock& left, const VoiceBlock& right, float* outL, float* outR,
                                  int32_t n) {
    inputLeft[i]->Write(left.p0, left.n0);
    inputLeft[i]->Write(left.p1, n - left.n0);
    inputRight[i]->Write(right.p0, right.n0);
    inputRight[i]->Write(right.p1, n - right.n0);
    HRTFEar::RenderAll(hrtfLeft[i].data(), hrtfLeft[i].size(), *inputLeft[i], n, outL, sumLeft[i]);
    HRTFEar::RenderAll(hrtfRight[i].data(), hrtfRight[i].size(), *inputRight[i], n, outR, sumRight[i]);
}

void ReverbCalliope::RenderImages(size_t i, const float* left, const float* right, float* outL, float* outR,
                                  int32_t n) {
    inputLeft[i]->Write(left, n);
    inputRight[i]->Write(right, n);
    HRTFEar::RenderAll(hrtfLeft[i].data(), hrtfLeft[i].size(), *inputLeft[i], n, outL);
    HRTFEar::RenderAll(hrtfRight[i].data(), hrtfRight[i].size(), *inputRight[i], n, outR);
}

void ReverbCalliope::SilenceVoice(size_t i) {
    VoiceOutput& o = outputs[i];
    voices[i]->StepModulationBack(o.ready);
    voices[i]->Clear();
    o.start = o.ready = o.carried = 0;
    o.fresh = true;
    ClearImages(i);
}

void ReverbCalliope::ClearImages(size_t i) {
    inputLeft[i]->Clear();
    inputRight[i]->Clear();
    for (auto* images : {&hrtfLeft[i], &hrtfRight[i]}) {
        for (auto& ear : *images) ear.Reset();
    }
    sumLeft[i].Clear();
    sumRight[i].Clear();
}

void ReverbCalliope::ClearImages() {
    for (size_t i = 0; i < voices.size(); ++i) ClearImages(i);
}

void ReverbCalliope::Reset() {
    dcBlock.Reset();
    for (size_t i = 0; i < voices.size(); ++i) SilenceVoice(i);
    send.Reset();
    imageInput.Cleared();
}

void ReverbCalliope::SetModPhase(double samplePos) {
    // A voice's next run starts after the samples it has ready.
    for (size_t i = 0; i < voices.size(); ++i) voices[i]->SetModPhase(samplePos + outputs[i].ready);
}

}  // namespace orlune
