/*
 * Adapts the base plug-in to the VST 2 binary interface. The constructor fills the AEffect record
 * with static entry points and a pointer back to this object; each entry point recovers the
 * object, runs the matching base operation and swallows any exception so none reaches the host.
 * Stream set-up calls ask the host for its transport before taking the lock and then resize the
 * scratch buffers. Processing splits each host block into pieces no longer than the block limit,
 * converts inputs to finite doubles, and converts or adds the plug-in's output back. The
 * dispatcher answers editor calls without the lock and every other opcode under it.
 */
#include "framework/IPlugVST.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "framework/CopyFinite.h"
#include "framework/FlushSubnormals.h"

namespace orlune {

using namespace vst2;

namespace {

// Copies text into a host buffer of `size` bytes, always terminated.
void CopyToHost(void* ptr, const std::string& text, int size) {
    // A null buffer or a size of 0 writes nothing. Otherwise at most size-1 bytes are copied,
    // stopping at an embedded terminator: with size 8, "Resonance" arrives as "Resonan" plus the
    // terminator.
    if (!ptr || size <= 0) return;
    auto* out = static_cast<char*>(ptr);
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    n = std::min(n, std::strlen(text.c_str()));  // stop at an embedded terminator
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

IPlugVST::IPlugVST(HostCallback host, const PluginConfiguration& configuration)
    : IPlugBase(configuration), host_(host) {
    effect_.magic = kEffectMagic;
    effect_.dispatcher = &DispatcherEntry;
    effect_.process = &ProcessEntry;
    effect_.setParameter = &SetParameterEntry;
    effect_.getParameter = &GetParameterEntry;
    effect_.numPrograms = NumPresets();
    effect_.numParams = NumParams();
    effect_.numInputs = InputChannelCount();
    effect_.numOutputs = OutputChannelCount();
    effect_.flags = kFlagsCanReplacing | kFlagsCanDoubleReplacing;
    if (LegalIO(1, 1) || LegalIO(1, 2)) effect_.flags |= kFlagsCanMono;
    if (DoesStateChunks()) effect_.flags |= kFlagsProgramChunks;
    if (IsInstrument()) effect_.flags |= kFlagsIsSynth;
    effect_.initialDelay = Latency();
    effect_.ioRatio = 1.0f;
    // object points back to this instance; FromEffect recovers it in every static entry point.
    effect_.object = this;
    effect_.uniqueID = UniqueID();
    effect_.version = EffectVersionDecimal();
    effect_.processReplacing = &ProcessReplacingEntry;
    effect_.processDoubleReplacing = &ProcessDoubleReplacingEntry;
    // The block size the plug-in sees until the host sets one.
    SetBlockSize(kDefaultBlockSize);
    // Buffers are sized to ProcessingBlockLimit(), 1024 frames per channel at this point, before
    // the host can call process.
    AllocateBuffers();
}

IPlugVST* IPlugVST::FromEffect(AEffect* effect) {
    return effect ? static_cast<IPlugVST*>(effect->object) : nullptr;
}

intptr_t IPlugVST::HostCall(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without a callback, or when the callback throws, the result is 0, which callers take as the
    // host saying nothing.
    if (!host_) return 0;
    try {
        return host_(&effect_, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void IPlugVST::SendToHost(const HostNotice& notice) {
    switch (notice.kind) {
        case HostNotice::Kind::Automation:
            HostCall(audioMasterAutomate, notice.index, 0, nullptr, static_cast<float>(notice.value));
            break;
        case HostNotice::Kind::BeginEdit:
            HostCall(audioMasterBeginEdit, notice.index);
            break;
        case HostNotice::Kind::EndEdit:
            HostCall(audioMasterEndEdit, notice.index);
            break;
        case HostNotice::Kind::ProgramChange:
            HostCall(audioMasterUpdateDisplay);
            break;
        case HostNotice::Kind::LatencyChange:
            HostCall(audioMasterIOChanged);
            break;
    }
}

void IPlugVST::OnLatencyChanged() {
    effect_.initialDelay = Latency();
    // initialDelay is updated at once, but the host is told only after effOpen, and only once the
    // lock is released.
    if (open_) Tell({HostNotice::Kind::LatencyChange});
}

int IPlugVST::GetHostVersion() { return static_cast<int>(HostCall(audioMasterVersion)); }

std::string IPlugVST::GetHostProductString() {
    // The buffer is one byte longer than the limit and its last byte is forced to the terminator,
    // so a host that fills all kMaxProductStrLen bytes still yields a terminated string.
    char text[kMaxProductStrLen + 1] = {};
    HostCall(audioMasterGetProductString, 0, 0, text);
    text[kMaxProductStrLen] = '\0';
    return text;
}

bool IPlugVST::GetTransport(TransportRecord* transport) {
    if (!transport) return false;
    // The host is asked only for these fields. samplePos is always taken; the others are taken
    // only when the host's flags mark them valid, so unreported fields keep TransportRecord's
    // defaults.
    const int32_t wanted = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
                           kVstTimeSigValid;
    const auto* info = reinterpret_cast<const VstTimeInfo*>(HostCall(audioMasterGetTime, 0, wanted));
    if (!info) return false;
    transport->samplePos = info->samplePos;
    transport->hasSamplePos = true;
    if (info->flags & kVstTempoValid) transport->tempo = info->tempo;
    if (info->flags & kVstPpqPosValid) transport->ppqPos = info->ppqPos;
    if (info->flags & kVstBarsValid) transport->lastBarStartPos = info->barStartPos;
    if (info->flags & kVstCyclePosValid) {
        transport->cycleStartPos = info->cycleStartPos;
        transport->cycleEndPos = info->cycleEndPos;
    }
    if (info->flags & kVstTimeSigValid) {
        transport->numerator = info->timeSigNumerator;
        transport->denominator = info->timeSigDenominator;
    }
    transport->playing = (info->flags & kVstTransportPlaying) != 0;
    transport->looping = (info->flags & kVstTransportCycleActive) != 0;
    return true;
}

void IPlugVST::OnEditorAttached() {
    EditorInterface* editor = GetEditor();
    if (!editor) return;
    // ERect holds top, left, bottom, right, so an editor 300 wide and 200 high gives {0, 0, 200,
    // 300}.
    editorRect_ = {0, 0, static_cast<int16_t>(editor->Height()), static_cast<int16_t>(editor->Width())};
    effect_.flags |= kFlagsHasEditor;
}

void IPlugVST::AllocateBuffers() {
    // silence_ stands in for every unconnected input. Buffers are reallocated only under the lock,
    // which processing also holds, so they never change during a block.
    const auto limit = static_cast<size_t>(ProcessingBlockLimit());
    inputBuffers_.assign(static_cast<size_t>(InputChannelCount()), std::vector<double>(limit, 0.0));
    outputBuffers_.assign(static_cast<size_t>(OutputChannelCount()), std::vector<double>(limit, 0.0));
    silence_.assign(limit, 0.0);
    inputPointers_.assign(inputBuffers_.size(), nullptr);
    outputPointers_.assign(outputBuffers_.size(), nullptr);
}

intptr_t IPlugVST::StreamCall(int32_t opcode, intptr_t value, float opt) {
    // The host is asked where its transport stands before the lock is taken: a host that
    // takes a lock of its own to answer, while its audio thread waits for ours, never
    // deadlocks against us.
    TransportRecord transport;
    GetTransport(&transport);
    // The transport is read first and the lock is taken only afterwards, so the host is never
    // called while the lock is held.
    PluginLock lock(Mutex());
    switch (opcode) {
        case effSetSampleRate:
            SetSampleRate(opt);
            break;
        case effSetBlockSize:
            // The host's value is clamped to -1..65536 before it is narrowed to int, so a huge
            // intptr_t cannot wrap into a plausible size. SetBlockSize then turns -1 into 0, which
            // ProcessingBlockLimit treats as 512.
            SetBlockSize(static_cast<int>(std::clamp<intptr_t>(value, -1, kMaxBlockSize)));
            AllocateBuffers();
            break;
        case effSetBlockSizeAndSampleRate:
            SetBlockSize(static_cast<int>(std::clamp<intptr_t>(value, -1, kMaxBlockSize)));
            SetSampleRate(opt);
            AllocateBuffers();
            break;
        default:  // effMainsChanged
            // A nonzero value switches processing on and returns without OnStreamReset. A zero
            // value switches it off and falls through to the reset.
            if (value != 0) {
                // Only a switch from off starts a stream: a host that says so again while
                // processing runs changes nothing.
                if (!processing_) OnStreamStart(transport);
                processing_ = true;
                return 0;
            }
            processing_ = false;
            break;  // switched off: the next stream starts clean
    }
    OnStreamReset(transport);
    return 0;
}

void IPlugVST::SetSpeakerInputs(int inputs) {
    // The first `inputs` channels are marked connected and the rest unconnected. With 8 input
    // channels and a stereo arrangement, channels 2 to 7 receive silence.
    for (int c = 0; c < InputChannelCount(); ++c) SetInputConnected(c, c < inputs);
}

// --- Processing ---

template <typename Sample, bool Accumulate>
void IPlugVST::ProcessHostBlock(Sample** inputs, Sample** outputs, int32_t frames) {
    // An empty or negative block returns before the lock is taken.
    if (frames <= 0) return;
    PluginLock lock(Mutex());
    const int limit = ProcessingBlockLimit();
    const int nIn = InputChannelCount();
    const int nOut = OutputChannelCount();
    // A host block longer than the limit is processed in pieces. For example, 1300 frames with a
    // limit of 512 run as 512, 512 and 276 frames, each piece reading and writing at its offset.
    for (int32_t offset = 0; offset < frames; offset += limit) {
        const int n = std::min(limit, frames - offset);
        // Every connected input is copied (converted) into a buffer of ours, non-finite
        // samples as 0, so the plug-in sees only finite input.
        for (int c = 0; c < nIn; ++c) {
            const Sample* in = (inputs && IsInputConnected(c)) ? inputs[c] : nullptr;
            if (!in) {
                inputPointers_[static_cast<size_t>(c)] = silence_.data();
            } else {
                double* buffer = inputBuffers_[static_cast<size_t>(c)].data();
                CopyFinite(in + offset, buffer, n);
                inputPointers_[static_cast<size_t>(c)] = buffer;
            }
        }
        for (int c = 0; c < nOut; ++c) {
            Sample* out = outputs ? outputs[c] : nullptr;
            // Only double-precision replacing lets the plug-in write straight into the host's
            // buffer at the offset. Float output and accumulating calls use our buffer so the
            // result can be converted or added, and so does a null host output.
            if constexpr (std::is_same_v<Sample, double> && !Accumulate) {
                outputPointers_[static_cast<size_t>(c)] =
                    out ? out + offset : outputBuffers_[static_cast<size_t>(c)].data();
            } else {
                outputPointers_[static_cast<size_t>(c)] = outputBuffers_[static_cast<size_t>(c)].data();
            }
        }
        RunFlushingSubnormals(FlushesSubnormals(),
                              [&] { ProcessAudio(inputPointers_.data(), outputPointers_.data(), n); });
        for (int c = 0; c < nOut; ++c) {
            Sample* out = outputs ? outputs[c] : nullptr;
            const double* result = outputPointers_[static_cast<size_t>(c)];
            if (!out) continue;
            if constexpr (std::is_same_v<Sample, double> && !Accumulate) {
                if (result == out + offset) continue;  // written in place
            }
            // The accumulating entry adds to what the host's buffer already holds; the replacing
            // entries overwrite it.
            if constexpr (Accumulate) {
                AddToHost(result, out + offset, n);
            } else {
                CopyToHost(result, out + offset, n);
            }
        }
    }
}

void IPlugVST::ProcessEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (IPlugVST* plug = FromEffect(effect)) {
        try {
            plug->ProcessHostBlock<float, true>(inputs, outputs, frames);
        } catch (...) {
        }
    }
}

void IPlugVST::ProcessReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (IPlugVST* plug = FromEffect(effect)) {
        try {
            plug->ProcessHostBlock<float, false>(inputs, outputs, frames);
        } catch (...) {
        }
    }
}

void IPlugVST::ProcessDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                           int32_t frames) {
    if (IPlugVST* plug = FromEffect(effect)) {
        try {
            plug->ProcessHostBlock<double, false>(inputs, outputs, frames);
        } catch (...) {
        }
    }
}

// --- Parameters ---

void IPlugVST::SetParameterEntry(AEffect* effect, int32_t index, float value) {
    IPlugVST* plug = FromEffect(effect);
    // Infinite values are dropped here as well as NaN, before SetParameterFromHost takes the lock.
    if (!plug || !std::isfinite(value)) return;
    try {
        plug->SetParameterFromHost(index, value);
    } catch (...) {
    }
}

float IPlugVST::GetParameterEntry(AEffect* effect, int32_t index) {
    IPlugVST* plug = FromEffect(effect);
    // The value is read without the lock, since parameter values are atomic; an unknown index
    // reads 0.
    const ParameterRecord* param = plug ? plug->ParameterAt(index) : nullptr;
    return param ? static_cast<float>(param->GetNormalized()) : 0.0f;
}

// --- Dispatcher ---

intptr_t IPlugVST::DispatcherEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt) {
    IPlugVST* plug = FromEffect(effect);
    if (!plug) return 0;
    // effClose destroys the instance and returns at once. The AEffect record lives inside the
    // object, so neither effect nor plug is touched after the delete.
    if (opcode == effClose) {
        try {
            delete plug;
        } catch (...) {
        }
        return 1;
    }
    try {
        return plug->Dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

intptr_t IPlugVST::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Editor calls run on the user-interface thread without the plug-in's lock; the stream's
    // calls ask the host before they take it.
    switch (opcode) {
        case effEditGetRect:
            // The host receives a pointer to the member editorRect_, so the pointer stays valid
            // after the call returns.
            if (!ptr || !GetEditor()) return 0;
            *static_cast<ERect**>(ptr) = &editorRect_;
            return 1;
        case effEditOpen:
            return GetEditor() && GetEditor()->OpenWindow(ptr) ? 1 : 0;
        case effEditClose:
            if (!GetEditor()) return 0;
            GetEditor()->CloseWindow();
            return 1;
        case effEditIdle:
            if (GetEditor()) GetEditor()->Idle();
            return 0;
        case effSetSampleRate:
        case effSetBlockSize:
        case effSetBlockSizeAndSampleRate:
        case effMainsChanged:
            return StreamCall(opcode, value, opt);  // takes the lock itself, after asking the host
        default:
            break;
    }

    PluginLock lock(Mutex());
    const ParameterRecord* param = ParameterAt(index);
    switch (opcode) {
        case effOpen:
            // Setting open_ lets later latency changes reach the host, and ParameterChanged then
            // runs once for every parameter.
            open_ = true;
            NotifyAllParameters();
            return 0;
        case effSetProgram:
            // The host changes the program itself: no display update back to it.
            if (value >= 0 && value < NumPresets()) RestorePreset(static_cast<int>(value));
            return 0;
        case effGetProgram:
            return CurrentPreset();
        case effSetProgramName:
            if (ptr) {
                char name[kMaxProgNameLen] = {};
                std::strncpy(name, static_cast<const char*>(ptr), kMaxProgNameLen - 1);
                ModifyCurrentPreset(name);
            }
            return 0;
        case effGetProgramName:
            CopyToHost(ptr, PresetName(CurrentPreset()), kMaxProgNameLen);
            return 0;
        case effGetProgramNameIndexed:
            if (!PresetAt(index)) return 0;
            CopyToHost(ptr, PresetName(index), kMaxProgNameLen);
            return 1;
        case effGetParamLabel:
            CopyToHost(ptr, param ? param->Label() : std::string(), kMaxParamStrLen);
            return 0;
        case effGetParamDisplay:
            CopyToHost(ptr, param ? param->DisplayText() : std::string(), kMaxParamStrLen);
            return 0;
        case effGetParamName:
            CopyToHost(ptr, param ? param->Name() : std::string(), kMaxParamStrLen);
            return 0;
        case effCanBeAutomated:
            return param && param->CanAutomate() ? 1 : 0;
        case effGetChunk: {
            if (!ptr) return 0;
            // Index 0 asks for the bank and any other index for one program. The data lives in
            // chunkForHost_, so the pointer handed over stays valid until the next effGetChunk
            // rebuilds it.
            bool ok = index == 0 ? GetBankChunk(&chunkForHost_) : GetProgramChunk(&chunkForHost_);
            if (!ok || chunkForHost_.Size() == 0) return 0;
            *static_cast<void**>(ptr) = chunkForHost_.Data();
            return chunkForHost_.Size();
        }
        case effSetChunk: {
            // value is the size in bytes. Zero, negative sizes and sizes above kMaxChunkSize (64
            // MiB) are refused before a chunk is built.
            if (!ptr || value <= 0 || value > kMaxChunkSize) return 0;
            StateChunk chunk(ptr, static_cast<int>(value));
            bool ok = index == 0 ? SetBankChunk(chunk) : SetProgramChunk(chunk);
            return ok ? 1 : 0;
        }
        case effConnectInput:
            SetInputConnected(index, value != 0);
            return 1;
        case effConnectOutput:
            return 1;
        case effGetInputProperties:
        case effGetOutputProperties: {
            const bool input = opcode == effGetInputProperties;
            const int count = input ? InputChannelCount() : OutputChannelCount();
            if (!ptr || index < 0 || index >= count) return 0;
            auto* pin = static_cast<VstPinProperties*>(ptr);
            std::memset(pin, 0, sizeof *pin);
            // Labels count from 1, so index 0 gives "Input 1" and "In1". An output is marked
            // stereo only when there are exactly two outputs.
            std::string label = std::string(input ? "Input " : "Output ") + std::to_string(index + 1);
            CopyToHost(pin->label, label, kMaxPinLabelLen);
            CopyToHost(pin->shortLabel, (input ? "In" : "Out") + std::to_string(index + 1), kMaxPinShortLabelLen);
            pin->flags = kVstPinIsActive;
            if (!input && count == 2) pin->flags |= kVstPinIsStereo;
            return 1;
        }
        case effGetPlugCategory:
            return IsInstrument() ? kPlugCategSynth : kPlugCategEffect;
        case effSetSpeakerArrangement: {
            // The input arrangement arrives in value and the output arrangement in ptr. A pair not
            // among the parsed configurations is refused and changes nothing.
            const auto* in = reinterpret_cast<const VstSpeakerArrangementHeader*>(value);
            const auto* out = static_cast<const VstSpeakerArrangementHeader*>(ptr);
            if (!in || !out) return 0;
            if (!LegalIO(in->numChannels, out->numChannels)) return 0;
            SetSpeakerInputs(in->numChannels);
            return 1;
        }
        case effGetEffectName:
            CopyToHost(ptr, EffectName(), kMaxEffectNameLen);
            return 1;
        case effGetVendorString:
            CopyToHost(ptr, VendorName(), kMaxVendorStrLen);
            return 1;
        case effGetProductString:
            CopyToHost(ptr, ProductName(), kMaxProductStrLen);
            return 1;
        case effGetVendorVersion:
            return EffectVersionDecimal();
        case effCanDo: {
            if (!ptr) return 0;
            // The request is copied into a bounded, terminated buffer so the comparisons stay
            // within 64 bytes. MIDI abilities answer -1 when the plug-in does no MIDI; unknown
            // requests answer 0.
            char text[64] = {};
            std::strncpy(text, static_cast<const char*>(ptr), sizeof text - 1);
            if (!std::strcmp(text, "receiveVstTimeInfo")) return 1;
            if (!std::strcmp(text, "sendVstEvents") || !std::strcmp(text, "sendVstMidiEvent") ||
                !std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent")) {
                return DoesMidi() ? 1 : -1;
            }
            return 0;
        }
        case effGetVstVersion:
            return kVstVersion;
        case effSetProcessPrecision:
            return 1;
        case effVendorSpecific:
            return VendorSpecific(index, value, ptr, opt);
        case effIdentify:
            return FourCC('N', 'v', 'E', 'f');
        default:
            return 0;
    }
}

}  // namespace orlune
