/*
 * Implements the host-independent plug-in base: parsing the channel configuration, parameter and
 * program slots, the chunk layouts for one program or a whole bank, and the audio set-up values.
 * Every operation that changes state takes the recursive PluginMutex, and notices for the host are
 * only queued with Defer; the delivery set up in the constructor sends them through SendToHost
 * once the outermost hold ends. Parameter values travel from editor to host
 * (SetParameterFromEditor), from host to editor (SetParameterFromHost), and from a chunk or preset
 * into all parameters, followed by ParameterChanged for each. Presets keep serialised values in
 * their own StateChunk and are restored through ReadState.
 */
#include "framework/IPlugBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace orlune {

namespace {

// "1-2 2-2 8-2": pairs of input and output counts. Malformed tokens are skipped.
std::vector<std::pair<int, int>> ParseChannelConfigurations(const char* text) {
    std::vector<std::pair<int, int>> result;
    std::istringstream stream(text ? text : "");
    std::string token;
    while (stream >> token) {
        int in = 0, out = 0;
        char tail = 0;
        // sscanf must fill exactly the two numbers. A token with trailing text such as "2-2x" also
        // fills tail and returns 3, and "stereo" returns 0, so both are skipped. Counts outside
        // 0..64 are dropped too, so "1-2 foo 2-2" yields {1,2} and {2,2}.
        if (std::sscanf(token.c_str(), "%d-%d%c", &in, &out, &tail) == 2 && in >= 0 && out >= 0 &&
            in <= 64 && out <= 64) {
            result.emplace_back(in, out);
        }
    }
    return result;
}

}  // namespace

IPlugBase::IPlugBase(const PluginConfiguration& c)
    : effectName_(c.effectName ? c.effectName : ""),
      productName_(c.productName ? c.productName : ""),
      vendorName_(c.vendorName ? c.vendorName : ""),
      vendorVersion_(c.vendorVersion),
      uniqueID_(c.uniqueID),
      latency_(c.latency),
      doesMidi_(c.doesMidi),
      doesStateChunks_(c.doesStateChunks),
      isInstrument_(c.isInstrument),
      flushSubnormals_(c.flushSubnormals),
      channelIO_(ParseChannelConfigurations(c.channelConfigurations)) {
    // The input count is the largest input count of any configuration, and the output count is the
    // largest output count. For "1-2 2-2 8-2" that is 8 inputs and 2 outputs; an empty or wholly
    // malformed string leaves both at 0.
    int maxIn = 0;
    for (auto [in, out] : channelIO_) {
        maxIn = std::max(maxIn, in);
        numOutputs_ = std::max(numOutputs_, out);
    }
    // Every input starts connected; SetInputConnected may later mark some of them unconnected.
    inputConnected_.assign(static_cast<size_t>(maxIn), 1);
    for (int i = 0; i < std::max(c.parameterCount, 0); ++i) {
        params_.push_back(std::make_unique<ParameterRecord>());
    }
    presets_.resize(static_cast<size_t>(std::max(c.presetCount, 0)));
    // Notices queued while the lock is held reach this delivery after the outermost release, so
    // SendToHost, which the host wrapper overrides, never runs under the lock.
    mutex_.SetDelivery([this](const HostNotice& notice) { SendToHost(notice); });
}

IPlugBase::~IPlugBase() = default;

void IPlugBase::ParameterChanged(int) {}

void IPlugBase::ProcessAudio(double**, double** outputs, int nFrames) {
    for (int c = 0; c < numOutputs_; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
}

int32_t IPlugBase::EffectVersionDecimal() const {
    // The packed version is major << 16 | minor << 8 | patch. For example, 0x00010203 gives 1, 2
    // and 3, so 10203; the default 0x00010000 gives 10000.
    int32_t major = (vendorVersion_ >> 16) & 0xFFFF;
    int32_t minor = (vendorVersion_ >> 8) & 0xFF;
    int32_t patch = vendorVersion_ & 0xFF;
    return major * 10000 + minor * 100 + patch;
}

ParameterRecord* IPlugBase::ParameterAt(int index) {
    if (index < 0 || index >= NumParams()) return nullptr;
    return params_[static_cast<size_t>(index)].get();
}

const ParameterRecord* IPlugBase::ParameterAt(int index) const {
    if (index < 0 || index >= NumParams()) return nullptr;
    return params_[static_cast<size_t>(index)].get();
}

void IPlugBase::SetLatency(int frames) {
    PluginLock lock(mutex_);
    // An unchanged value returns before OnLatencyChanged, so the host wrapper hears only of real
    // changes.
    frames = std::max(frames, 0);
    if (frames == Latency()) return;
    latency_.store(frames, std::memory_order_relaxed);
    OnLatencyChanged();
}

// --- Host link ---

// The host hears of a change only after the plug-in's lock is released: a host that takes
// its own lock in the automation callback while its audio thread waits for ours could
// otherwise deadlock.
void IPlugBase::Tell(const HostNotice& notice) {
    PluginLock lock(mutex_);
    mutex_.Defer(notice);
}

void IPlugBase::InformHostOfParamChange(int index, double normalized) {
    Tell({HostNotice::Kind::Automation, index, normalized});
}

void IPlugBase::BeginInformHostOfParamChange(int index) { Tell({HostNotice::Kind::BeginEdit, index}); }

void IPlugBase::EndInformHostOfParamChange(int index) { Tell({HostNotice::Kind::EndEdit, index}); }

void IPlugBase::InformHostOfProgramChange() { Tell({HostNotice::Kind::ProgramChange}); }

void IPlugBase::SetParameterFromEditor(int index, double normalized) {
    PluginLock lock(mutex_);
    ParameterRecord* param = ParameterAt(index);
    // An out-of-range index or NaN returns before anything is touched. The host is told the value
    // read back after SetNormalized, which can differ from the request when the record limits or
    // rounds it.
    if (!param || std::isnan(normalized)) return;
    param->SetNormalized(normalized);
    ParameterChanged(index);
    InformHostOfParamChange(index, param->GetNormalized());
}

void IPlugBase::SetParameterFromHost(int index, float normalized) {
    PluginLock lock(mutex_);
    ParameterRecord* param = ParameterAt(index);
    if (!param || std::isnan(normalized)) return;
    param->SetNormalizedFromHost(normalized);
    // The editor gets the stored value rather than the raw host float, so its controls show what
    // the parameter holds. Nothing is sent back to the host here.
    if (editor_) editor_->SetParameterFromPlug(index, param->GetNormalized());
    ParameterChanged(index);
}

void IPlugBase::NotifyAllParameters() {
    PluginLock lock(mutex_);
    for (int i = 0; i < NumParams(); ++i) ParameterChanged(i);
}

// --- Programs ---

const PresetRecord* IPlugBase::PresetAt(int index) const {
    if (index < 0 || index >= NumPresets()) return nullptr;
    return &presets_[static_cast<size_t>(index)];
}

std::string IPlugBase::PresetName(int index) const {
    PluginLock lock(mutex_);  // the editor asks while the host may rename or load a bank
    const PresetRecord* preset = PresetAt(index);
    return preset ? preset->name : std::string();
}

bool IPlugBase::AddPreset(const char* name, std::span<const double> values) {
    // A row shorter than the parameter count is refused before any slot is claimed; values beyond
    // NumParams() are ignored.
    if (values.size() < static_cast<size_t>(NumParams())) return false;
    auto slot = std::find_if(presets_.begin(), presets_.end(),
                             [](const PresetRecord& p) { return !p.initialised; });
    if (slot == presets_.end()) return false;
    slot->initialised = true;
    slot->name = std::string(name ? name : "").substr(0, PresetRecord::kMaxNameLength);
    slot->state.Clear();
    for (int i = 0; i < NumParams(); ++i) {
        double v = values[static_cast<size_t>(i)];
        // Only Double-kind parameters keep fractions: for an int or bool parameter, 2.7 is stored
        // as 2.
        if (params_[static_cast<size_t>(i)]->GetKind() != ParameterRecord::Kind::Double) {
            v = std::trunc(v);
        }
        slot->state.PutDouble(v);
    }
    return true;
}

void IPlugBase::FillEmptyPresets(const char* name, int count) {
    PluginLock lock(mutex_);
    for (int n = 0; n < count; ++n) {
        auto slot = std::find_if(presets_.begin(), presets_.end(),
                                 [](const PresetRecord& p) { return !p.initialised; });
        if (slot == presets_.end()) return;
        slot->initialised = true;
        slot->name = name ? name : "Empty";
        slot->state.Clear();
        WriteState(&slot->state);
    }
}

void IPlugBase::RestorePreset(int index) {
    PresetRecord& preset = presets_[static_cast<size_t>(index)];
    if (preset.initialised) {
        ReadState(&preset.state, 0);
    } else {
        // This counts every slot whose name contains "user preset", not only generated names. With
        // two such slots, the empty slot becomes "user preset 3".
        int users = static_cast<int>(std::count_if(presets_.begin(), presets_.end(), [](const PresetRecord& p) {
            return p.name.find("user preset") != std::string::npos;
        }));
        preset.initialised = true;
        preset.name = "user preset " + std::to_string(users + 1);
        preset.state.Clear();
        WriteState(&preset.state);
    }
    currentPreset_ = index;
    RedrawParamControls();
}

bool IPlugBase::SelectPreset(int index) {
    PluginLock lock(mutex_);
    if (!PresetAt(index)) return false;
    RestorePreset(index);
    InformHostOfProgramChange();
    return true;
}

void IPlugBase::ModifyCurrentPreset(const char* name) {
    PluginLock lock(mutex_);
    // With no valid current slot nothing is stored. Otherwise the slot is marked initialised, even
    // if it was empty, and its state is rebuilt from the current values.
    if (!PresetAt(currentPreset_)) return;
    PresetRecord& preset = presets_[static_cast<size_t>(currentPreset_)];
    preset.initialised = true;
    if (name) preset.name = std::string(name).substr(0, PresetRecord::kMaxNameLength);
    preset.state.Clear();
    WriteState(&preset.state);
}

// --- State ---

bool IPlugBase::WriteState(StateChunk* chunk) { return SerializeParams(chunk); }

int IPlugBase::ReadState(const StateChunk* chunk, int startPos) {
    return UnserializeParams(chunk, startPos);
}

bool IPlugBase::SerializeParams(StateChunk* chunk) {
    if (!chunk) return false;
    for (const auto& param : params_) chunk->PutDouble(param->Value());
    return true;
}

int IPlugBase::UnserializeParams(const StateChunk* chunk, int startPos) {
    PluginLock lock(mutex_);
    // The whole length, eight bytes per parameter, is checked before the first read, so a short
    // chunk leaves every parameter unchanged. With 4 parameters, 32 bytes must follow startPos.
    if (!chunk || !chunk->Has(startPos, NumParams() * 8)) return -1;
    int pos = startPos;
    for (auto& param : params_) {
        double v = 0.0;
        pos = chunk->GetDouble(&v, pos);
        param->Set(v);  // clamps; NaN keeps the old value
    }
    // ParameterChanged runs only after every value is set, so a plug-in that derives one parameter
    // from another sees the complete new set.
    for (int i = 0; i < NumParams(); ++i) ParameterChanged(i);
    return pos;
}

bool IPlugBase::SerializePresets(StateChunk* chunk) {
    if (!chunk) return false;
    for (const auto& preset : presets_) {
        chunk->PutString(preset.name);
        chunk->PutUInt8(preset.initialised ? 1 : 0);
        if (!preset.initialised) continue;
        // A slot always holds one value per parameter; pad a short one with the defaults.
        for (int i = 0; i < NumParams(); ++i) {
            double v = params_[static_cast<size_t>(i)]->Default();
            preset.state.GetDouble(&v, i * 8);
            chunk->PutDouble(v);
        }
    }
    return true;
}

int IPlugBase::ReadPresetRecord(const StateChunk& chunk, int pos, PresetRecord* preset) const {
    uint8_t flag = 0;
    // A slot is laid out as its name, a one-byte initialised flag and, only when the flag is set,
    // one double per parameter. Any short read fails the slot with -1.
    pos = chunk.GetString(&preset->name, pos, PresetRecord::kMaxNameLength);
    if (pos >= 0) pos = chunk.GetUInt8(&flag, pos);
    if (pos < 0) return -1;
    preset->initialised = flag != 0;
    preset->state.Clear();
    if (!preset->initialised) return pos;
    if (!chunk.Has(pos, NumParams() * 8)) return -1;
    for (const auto& param : params_) {
        double v = 0.0;
        pos = chunk.GetDouble(&v, pos);
        // Stored values are conformed to each parameter's range and NaN becomes the default, so a
        // restored slot hands ReadState only usable numbers.
        preset->state.PutDouble(std::isnan(v) ? param->Default() : param->Conform(v));
    }
    return pos;
}

int IPlugBase::UnserializePresets(const StateChunk* chunk, int startPos) {
    PluginLock lock(mutex_);
    if (!chunk) return -1;
    // Read into a copy: a bank that fails anywhere leaves every slot as it was.
    std::vector<PresetRecord> read(presets_.size());
    int pos = startPos;
    for (PresetRecord& preset : read) {
        pos = ReadPresetRecord(*chunk, pos, &preset);
        if (pos < 0) return -1;
    }
    // The slot count stays presets_.size(): the bank is read as exactly that many slots.
    presets_ = std::move(read);
    return pos;
}

void IPlugBase::WriteChunkHeader(StateChunk* chunk) {
    chunk->PutInt32(kChunkMagic);
    chunk->PutInt32(kChunkVersion);
}

int IPlugBase::ReadChunkHeader(const StateChunk* chunk, int32_t* version) {
    int32_t magic = 0;
    // The header is a magic number followed by a version. If the magic is missing or the version
    // cannot be read, the chunk counts as headerless: version 0 and position 0, so callers read
    // from its first byte.
    int pos = chunk->GetInt32(&magic, 0);
    if (pos >= 0 && magic == kChunkMagic) {
        int32_t v = 0;
        pos = chunk->GetInt32(&v, pos);
        if (pos >= 0) {
            *version = v;
            return pos;
        }
    }
    *version = 0;
    return 0;
}

bool IPlugBase::GetProgramChunk(StateChunk* chunk) {
    PluginLock lock(mutex_);
    chunk->Clear();
    WriteChunkHeader(chunk);
    return WriteState(chunk);
}

int IPlugBase::ProgramChunkBodySize() {
    // The size is measured by running WriteState into a scratch chunk, so an overridden WriteState
    // is measured by what it actually writes.
    StateChunk body;
    WriteState(&body);
    return body.Size();
}

bool IPlugBase::SetProgramChunk(const StateChunk& chunk) {
    PluginLock lock(mutex_);
    int32_t version = 0;
    int pos = ReadChunkHeader(&chunk, &version);
    // Behind our header lies exactly one program: a bank, a cut or a padded program is not
    // read as one. A chunk without the header is read from its first byte as it stands.
    if (pos > 0 && chunk.Size() - pos != ProgramChunkBodySize()) return false;
    pos = ReadState(&chunk, pos);
    // Only a successful read copies the new values into the current slot; the editor is refreshed
    // either way.
    if (pos >= 0) ModifyCurrentPreset();
    RedrawParamControls();
    return pos >= 0;
}

bool IPlugBase::GetBankChunk(StateChunk* chunk) {
    PluginLock lock(mutex_);
    ModifyCurrentPreset();
    chunk->Clear();
    WriteChunkHeader(chunk);
    return SerializePresets(chunk);
}

bool IPlugBase::SetBankChunk(const StateChunk& chunk) {
    PluginLock lock(mutex_);
    int32_t version = 0;
    int pos = ReadChunkHeader(&chunk, &version);
    bool ok = false;
    // A version below kChunkVersion, including a headerless chunk (version 0), is read as a single
    // program into the parameters. Otherwise the chunk is read as a full bank.
    if (version < kChunkVersion) {
        pos = ReadState(&chunk, pos);
        ok = pos >= 0;
        if (ok) ModifyCurrentPreset();
        RedrawParamControls();
    } else {
        ok = UnserializePresets(&chunk, pos) >= 0;
        // After a bank loads, the current slot is restored so the parameters match it. The host is
        // not told of a program change here.
        if (ok && PresetAt(currentPreset_)) RestorePreset(currentPreset_);
    }
    return ok;
}

// --- Audio set-up ---

void IPlugBase::SetSampleRate(double sampleRate) {
    // For example, 48000 stays as it is, 1e6 becomes 768000, and -1, NaN or infinity becomes 0.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) sampleRate = 0.0;
    sampleRate_ = std::min(sampleRate, kMaxSampleRate);
}

// A negative size becomes 0 ("not set", so ProcessingBlockLimit falls back to 512), and anything
// above 65536 becomes 65536.
void IPlugBase::SetBlockSize(int blockSize) { blockSize_ = std::clamp(blockSize, 0, kMaxBlockSize); }

void IPlugBase::SetInputConnected(int channel, bool connected) {
    if (channel >= 0 && channel < InputChannelCount()) {
        inputConnected_[static_cast<size_t>(channel)] = connected ? 1 : 0;
    }
}

bool IPlugBase::LegalIO(int inputs, int outputs) const {
    return std::any_of(channelIO_.begin(), channelIO_.end(),
                       [&](auto io) { return io.first == inputs && io.second == outputs; });
}

// --- Editor ---

void IPlugBase::AttachEditor(EditorInterface* editor) {
    {
        // The editor is swapped and refreshed under the lock, and replacing an editor destroys the
        // previous one. OnEditorAttached runs only after the hold ends.
        PluginLock lock(mutex_);
        editor_.reset(editor);
        RedrawParamControls();
    }
    OnEditorAttached();
}

void IPlugBase::RedrawParamControls() {
    if (!editor_) return;
    for (int i = 0; i < NumParams(); ++i) editor_->SetParameterFromPlug(i, params_[static_cast<size_t>(i)]->GetNormalized());
}

}  // namespace orlune
