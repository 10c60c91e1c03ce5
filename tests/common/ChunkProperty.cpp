#include "common/ChunkProperty.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orlune::testing {

namespace {

constexpr uint32_t kMagic = 0x70666674;
constexpr int32_t kBankVersion = 0x00010000;
constexpr size_t kMaxNameLength = 255;

// Little-endian fields taken from the front of the bytes; once a field runs past the end
// the reader fails and stays failed.
class Reader {
public:
    Reader(const StateChunk& chunk, size_t pos)
        : data_(chunk.Data()), size_(static_cast<size_t>(chunk.Size())), pos_(pos) {}

    bool Ok() const { return ok_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Has(size_t n) {
        ok_ = ok_ && Remaining() >= n;
        return ok_;
    }
    uint64_t Take(size_t bytes) {
        if (!Has(bytes)) return 0;
        uint64_t u = 0;
        for (size_t i = 0; i < bytes; ++i) u |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += bytes;
        return u;
    }
    int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Take(4))); }
    double Double() { return std::bit_cast<double>(Take(8)); }
    std::string Text(size_t n) {
        if (!Has(n)) return {};
        std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
    bool ok_ = true;
};

// The value a parameter takes from a number in a chunk: int and bool parameters the whole
// number nearest to it (halves up), then the range.
double Held(const ParameterRecord& p, double v) {
    const bool whole = p.GetKind() == ParameterRecord::Kind::Int || p.GetKind() == ParameterRecord::Kind::Bool;
    if (whole) v = std::floor(v + 0.5);
    return std::clamp(v, p.Minimum(), p.Maximum());
}

StateChunk StateOf(const std::vector<double>& values) {
    StateChunk state;
    for (double v : values) state.PutDouble(v);
    return state;
}

struct Outcome {
    bool accepted = false;
    InstanceState state;
};

bool HasCurrent(const InstanceState& s) {
    return s.currentPreset >= 0 && static_cast<size_t>(s.currentPreset) < s.presets.size();
}

// One program's values (NaN keeps the value before), stored into the current program.
// `exact`: the body must be one program long, not merely long enough.
Outcome ReadProgram(const IPlugBase& plug, const InstanceState& before, Reader body, bool exact) {
    Outcome o{false, before};
    const size_t n = static_cast<size_t>(plug.NumParams()) * 8;
    if (exact ? body.Remaining() != n : body.Remaining() < n) return o;
    for (int i = 0; i < plug.NumParams(); ++i) {
        const double v = body.Double();
        if (!std::isnan(v)) o.state.values[static_cast<size_t>(i)] = Held(*plug.ParameterAt(i), v);
    }
    if (HasCurrent(o.state)) {
        PresetRecord& slot = o.state.presets[static_cast<size_t>(o.state.currentPreset)];
        slot.initialised = true;
        slot.state = StateOf(o.state.values);
    }
    o.accepted = true;
    return o;
}

// Every slot (a slot's NaN is the parameter's default), then the current program selected
// again: its values, or, when the bank left it empty, a numbered user preset holding the
// current values.
Outcome ReadBank(const IPlugBase& plug, const InstanceState& before, Reader body) {
    Outcome o{false, before};
    std::vector<PresetRecord> presets(before.presets.size());
    for (PresetRecord& slot : presets) {
        const int32_t length = body.Int32();
        if (!body.Ok() || length < 0) return o;
        slot.name = body.Text(static_cast<size_t>(length)).substr(0, kMaxNameLength);
        slot.initialised = body.Take(1) != 0;
        if (!body.Ok()) return o;
        if (!slot.initialised) continue;
        for (int i = 0; i < plug.NumParams(); ++i) {
            const double v = body.Double();
            const ParameterRecord& p = *plug.ParameterAt(i);
            slot.state.PutDouble(std::isnan(v) ? p.Default() : Held(p, v));
        }
        if (!body.Ok()) return o;
    }
    o.accepted = true;
    o.state.presets = presets;
    if (!HasCurrent(o.state)) return o;
    PresetRecord& current = o.state.presets[static_cast<size_t>(o.state.currentPreset)];
    if (current.initialised) {
        Reader values(current.state, 0);
        for (double& v : o.state.values) v = values.Double();
    } else {
        const auto users = std::count_if(presets.begin(), presets.end(), [](const PresetRecord& p) {
            return p.name.find("user preset") != std::string::npos;
        });
        current.initialised = true;
        current.name = "user preset " + std::to_string(users + 1);
        current.state = StateOf(o.state.values);
    }
    return o;
}

// What the chunk layout says the plug-in does with the chunk. With the magic, a version
// follows and the body starts behind it; without, the body is the whole chunk (a legacy
// program). A bank below the bank version is a program too.
Outcome Expect(const IPlugBase& plug, const InstanceState& before, const StateChunk& chunk, bool bank) {
    Reader header(chunk, 0);
    bool hasHeader = false;
    int32_t version = 0;
    if (header.Remaining() >= 8 && header.Take(4) == kMagic) {
        hasHeader = true;
        version = header.Int32();
    }
    Reader body(chunk, hasHeader ? 8 : 0);
    if (!bank) return ReadProgram(plug, before, body, hasHeader);
    if (version < kBankVersion) return ReadProgram(plug, before, body, false);
    return ReadBank(plug, before, body);
}

std::string Describe(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

std::string Difference(const InstanceState& got, const InstanceState& want) {
    for (size_t i = 0; i < want.values.size(); ++i) {
        if (std::bit_cast<uint64_t>(got.values[i]) != std::bit_cast<uint64_t>(want.values[i]))
            return "value " + std::to_string(i) + " is " + Describe(got.values[i]) + ", not " +
                   Describe(want.values[i]);
    }
    if (got.currentPreset != want.currentPreset)
        return "current program " + std::to_string(got.currentPreset) + ", not " + std::to_string(want.currentPreset);
    for (size_t i = 0; i < want.presets.size(); ++i) {
        const PresetRecord &g = got.presets[i], &w = want.presets[i];
        if (g.name != w.name)
            return "program " + std::to_string(i) + " named \"" + g.name + "\", not \"" + w.name + "\"";
        if (g.initialised != w.initialised) return "program " + std::to_string(i) + " initialised flag changed";
        if (!(g.state == w.state)) return "program " + std::to_string(i) + " holds other values";
    }
    return {};
}

InstanceState Capture(const IPlugBase& plug) {
    InstanceState s;
    for (int i = 0; i < plug.NumParams(); ++i) s.values.push_back(plug.ParameterAt(i)->Value());
    for (int i = 0; i < plug.NumPresets(); ++i) s.presets.push_back(*plug.PresetAt(i));
    s.currentPreset = plug.CurrentPreset();
    return s;
}

std::string CheckChunk(IPlugBase& plug, const StateChunk& chunk, bool bank) {
    const InstanceState before = Capture(plug);
    const Outcome want = Expect(plug, before, chunk, bank);
    const bool accepted = bank ? plug.SetBankChunk(chunk) : plug.SetProgramChunk(chunk);
    const std::string what =
        std::string(bank ? "bank" : "program") + " chunk of " + std::to_string(chunk.Size()) + " bytes";
    if (accepted != want.accepted)
        return what + (accepted ? " accepted, should be refused" : " refused, should be accepted");
    const std::string difference = Difference(Capture(plug), want.state);
    if (!difference.empty()) return what + (accepted ? " accepted: " : " refused: ") + difference;
    return {};
}

}  // namespace orlune::testing
