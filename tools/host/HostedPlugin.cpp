/*
 * Drives a VST2 effect loaded from a shared library through its AEffect dispatcher and function
 * pointers, and answers the effect's calls back into the host. Load resolves the entry point and
 * creates the effect; until the effect's `user` field points back at the instance, callbacks find
 * it through a thread-local pointer that is set only while the entry point runs. Start follows
 * Load: it opens the effect, passes rate and block size, then turns mains on and starts
 * processing; Close turns mains off and closes the effect before unloading the library. Each
 * processed frame advances samplePos_, which the time-info answer reports as the transport
 * position.
 */
#include "tools/host/HostedPlugin.h"

#include <dlfcn.h>

#include <cstring>

namespace orlune::host {

using namespace vst2;

namespace {

// The instance being created: the plug-in may call back before its record exists.
thread_local HostedPlugin* loading = nullptr;

// Routes each call from the plug-in to its instance: the one stored in effect->user once Load has
// set it, else the one being loaded on this thread. With neither, only the version query gets an
// answer (kVstVersion) and every other opcode gets 0.
intptr_t HostCallbackEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt) {
    HostedPlugin* host = (effect && effect->user) ? static_cast<HostedPlugin*>(effect->user) : loading;
    if (!host) {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }
    return host->OnHostCall(effect, opcode, index, value, ptr, opt);
}

// Hands the plug-in a zeroed 512-byte buffer, so a plug-in that writes nothing yields an empty
// string. The last byte is forced to NUL after the call, so an unterminated or overlong answer
// still ends inside the buffer.
std::string GetString(const HostedPlugin& plugin, int32_t opcode, int32_t index = 0) {
    char text[512] = {};
    plugin.Dispatch(opcode, index, 0, text);
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace

HostedPlugin::~HostedPlugin() { Close(); }

bool HostedPlugin::Load(const std::string& path, std::string* error) {
    // Close first lets Load be called again: a previously loaded effect is closed and its library
    // unloaded before the new one is opened.
    Close();
    // RTLD_NOW resolves every symbol now, so a library with an unresolved symbol fails here with
    // dlerror's text; RTLD_LOCAL keeps its symbols from binding to libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        if (error) *error = std::string("cannot load ") + path + ": " + dlerror();
        return false;
    }
    auto entry = reinterpret_cast<PluginEntryProc>(dlsym(library_, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<PluginEntryProc>(dlsym(library_, "main"));
    if (!entry) {
        if (error) *error = path + " exports neither VSTPluginMain nor main";
        Close();
        return false;
    }
    // The entry point may call back before it returns the effect, when effect->user is not yet
    // this instance; `loading` lets HostCallbackEntry find it, and is cleared right after.
    loading = this;
    effect_ = entry(&HostCallbackEntry);
    loading = nullptr;
    // effect_ is cleared before Close, so Close sends no effMainsChanged or effClose to an object
    // that is not a VST2 effect and only unloads the library.
    if (!effect_ || effect_->magic != kEffectMagic) {
        if (error) *error = path + " did not create a VST2 effect";
        effect_ = nullptr;
        Close();
        return false;
    }
    // From here on, callbacks find this instance through effect->user.
    effect_->user = this;
    return true;
}

// Mains off and effClose come before dlclose, because the effect's code lives in the library. Both
// pointers are cleared, so a second call does nothing.
void HostedPlugin::Close() {
    if (effect_) {
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effClose);
        effect_ = nullptr;
    }
    if (library_) {
        dlclose(library_);
        library_ = nullptr;
    }
}

// Returns 0 when no effect is loaded; callers read that as "no answer".
intptr_t HostedPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
    if (!effect_) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Rate and block size are stored before effOpen, so a plug-in that asks for them during setup gets
// the new values. The transport restarts at frame 0.
void HostedPlugin::Start(double sampleRate, int blockSize) {
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    samplePos_ = 0.0;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    Dispatch(effSetBlockSize, 0, blockSize);
    Resume();
}

// Processing stops before mains go off; Resume takes the reverse order, mains on before processing
// starts.
void HostedPlugin::Suspend() {
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
}

void HostedPlugin::Resume() {
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
}

std::string HostedPlugin::EffectName() const { return GetString(*this, effGetEffectName); }
std::string HostedPlugin::VendorString() const { return GetString(*this, effGetVendorString); }
std::string HostedPlugin::ProductString() const { return GetString(*this, effGetProductString); }
int HostedPlugin::VendorVersion() const { return static_cast<int>(Dispatch(effGetVendorVersion)); }

// Only an effect that flags an editor is asked. effEditGetRect points `rect` at the plug-in's own
// ERect, and a zero answer or a null pointer means no size; on false, width and height are left as
// they were.
bool HostedPlugin::EditorRect(int* width, int* height) const {
    if (!effect_ || !(effect_->flags & kFlagsHasEditor)) return false;
    ERect* rect = nullptr;
    if (!Dispatch(effEditGetRect, 0, 0, &rect) || !rect) return false;
    *width = rect->right - rect->left;
    *height = rect->bottom - rect->top;
    return true;
}

std::string HostedPlugin::ParamName(int index) const { return GetString(*this, effGetParamName, index); }
std::string HostedPlugin::ParamLabel(int index) const { return GetString(*this, effGetParamLabel, index); }
std::string HostedPlugin::ParamDisplay(int index) const { return GetString(*this, effGetParamDisplay, index); }

float HostedPlugin::GetParameter(int index) const {
    return effect_ ? effect_->getParameter(effect_, index) : 0.0f;
}

void HostedPlugin::SetParameter(int index, float normalized) {
    if (effect_) effect_->setParameter(effect_, index, normalized);
}

// A linear search that asks the plug-in for each name in turn; when names repeat, the lowest index
// wins.
int HostedPlugin::FindParameter(const std::string& name) const {
    for (int i = 0; i < NumParams(); ++i) {
        if (ParamName(i) == name) return i;
    }
    return -1;
}

std::string HostedPlugin::ProgramName(int index) const {
    // A zero answer to the indexed query sends the call to the fallback below, which brackets the
    // query with two effSetProgram calls without begin/end framing.
    char text[512] = {};
    if (!Dispatch(effGetProgramNameIndexed, index, 0, text)) {
        // Plug-ins without the indexed query: switch, ask, switch back.
        int current = CurrentProgram();
        Dispatch(effSetProgram, 0, index);
        Dispatch(effGetProgramName, 0, 0, text);
        Dispatch(effSetProgram, 0, current);
    }
    text[sizeof text - 1] = '\0';
    return text;
}

int HostedPlugin::CurrentProgram() const { return static_cast<int>(Dispatch(effGetProgram)); }

// The program change is framed by effBeginSetProgram and effEndSetProgram.
void HostedPlugin::SetProgram(int index) {
    Dispatch(effBeginSetProgram);
    Dispatch(effSetProgram, 0, index);
    Dispatch(effEndSetProgram);
}

// On a plug-in without the indexed name query, each ProgramName call switches programs and back.
int HostedPlugin::FindProgram(const std::string& name) const {
    for (int i = 0; i < NumPrograms(); ++i) {
        if (ProgramName(i) == name) return i;
    }
    return -1;
}

// Index 1 asks for the current program's chunk and 0 for the bank. The plug-in returns the size
// and points `data` at memory it owns; the bytes are copied out at once, and a non-positive size
// or a null pointer gives an empty vector.
std::vector<uint8_t> HostedPlugin::GetChunk(bool program) const {
    void* data = nullptr;
    intptr_t size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// An empty chunk is refused without calling the plug-in. The dispatcher takes a non-const pointer,
// so the plug-in gets a copy rather than the caller's const data; a nonzero answer counts as
// accepted.
bool HostedPlugin::SetChunk(const std::vector<uint8_t>& data, bool program) {
    if (data.empty()) return false;
    std::vector<uint8_t> copy = data;
    return Dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data()) != 0;
}

// `accumulate` selects the `process` callback, which adds into the outputs, instead of
// processReplacing, which overwrites them. Either way the transport advances by `frames`: two
// calls of 512 frames put it at 1024.
void HostedPlugin::ProcessFloat(float** inputs, float** outputs, int frames, bool accumulate) {
    if (!effect_) return;
    if (accumulate) {
        effect_->process(effect_, inputs, outputs, frames);
    } else {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }
    samplePos_ += frames;
}

void HostedPlugin::ProcessDouble(double** inputs, double** outputs, int frames) {
    if (!effect_) return;
    effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
    samplePos_ += frames;
}

// Answers the plug-in's host queries; opcodes not listed get 0. The automation and edit counters
// record the plug-in's calls for callers to read.
intptr_t HostedPlugin::OnHostCall(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterCurrentId:
            return effect_ ? effect_->uniqueID : 0;
        case audioMasterAutomate:
            ++automationCount;
            lastAutomatedIndex = index;
            lastAutomatedValue = opt;
            return 0;
        case audioMasterBeginEdit:
            ++beginEditCount;
            return 0;
        case audioMasterEndEdit:
            ++endEditCount;
            return 0;
        // The time info is rebuilt on each request in a member, whose address stays valid after
        // the call: a playing 4/4 transport at 120 BPM at the processed position. ppqPos counts
        // quarter notes, two per second at 120 BPM; 96000 frames at 48000 Hz is 2 s, so ppqPos is
        // 4.0.
        case audioMasterGetTime:
            timeInfo_ = {};
            timeInfo_.samplePos = samplePos_;
            timeInfo_.sampleRate = sampleRate_;
            timeInfo_.tempo = 120.0;
            timeInfo_.ppqPos = samplePos_ / sampleRate_ * 2.0;
            timeInfo_.timeSigNumerator = 4;
            timeInfo_.timeSigDenominator = 4;
            timeInfo_.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
            (void)value;
            return reinterpret_cast<intptr_t>(&timeInfo_);
        case audioMasterGetSampleRate:
            // The rate is truncated to a whole number of hertz.
            return static_cast<intptr_t>(sampleRate_);
        case audioMasterGetBlockSize:
            return blockSize_;
        case audioMasterGetCurrentProcessLevel:
            return 0;  // unknown
        case audioMasterGetVendorString:
            if (ptr) std::strcpy(static_cast<char*>(ptr), "Orlune");
            return 1;
        case audioMasterGetProductString:
            if (ptr) std::strcpy(static_cast<char*>(ptr), "orlune-host");
            return 1;
        case audioMasterGetVendorVersion:
            return 1;
        // Only "sendVstTimeInfo" and "supplyIdle" are claimed; a null text gets 0.
        case audioMasterCanDo: {
            const char* text = static_cast<const char*>(ptr);
            if (!text) return 0;
            return (!std::strcmp(text, "sendVstTimeInfo") || !std::strcmp(text, "supplyIdle")) ? 1 : 0;
        }
        case audioMasterGetLanguage:
            return 1;  // English
        default:
            return 0;
    }
}

}  // namespace orlune::host
