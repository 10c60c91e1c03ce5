// orlune-host: a command-line VST2 host. Loads a plug-in by path, prints what a host sees,
// renders a WAV file (or a built-in demo signal) through it, and saves or loads its state.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/AudioFile.h"
#include "tools/host/CostTable.h"
#include "tools/host/EditorSession.h"
#include "tools/host/HostedPlugin.h"

using namespace orlune;
using namespace orlune::host;

namespace {

struct Options {
    std::string plugin;
    std::string input;
    std::string output;
    bool info = false;
    bool quiet = false;
    int rate = 0;
    int block = 512;
    bool varyBlocks = false;
    unsigned seed = 1;
    bool doublePrecision = false;
    bool accumulate = false;
    double tail = 2.0;
    double seconds = 8.0;
    std::vector<std::pair<std::string, std::string>> sets;
    std::string program;
    std::string saveState, loadState, saveChunk, loadChunk;
    bool programChunk = false;
    bool editor = false;
    orlune::host::EditorSessionOptions editorSession;
    bool costTable = false;
    std::vector<CostTableOptions::Peer> peers;
    std::string writeInput;
    std::string compareReference, compareOther;
};

void Usage() {
    std::puts(
        "usage: orlune-host PLUGIN.so [options]\n"
        "  --info                print what a host sees (the default when nothing is rendered)\n"
        "  -i, --input FILE      WAV file to render (default: a built-in demo signal)\n"
        "  -o, --output FILE     render into this WAV file (32-bit float)\n"
        "  -r, --rate HZ         sample rate (default: the input's, else 48000)\n"
        "  -b, --block N         block size (default 512)\n"
        "  --vary-blocks         random block sizes from 1 to N\n"
        "  --seed N              seed of the varying block sizes\n"
        "  --double              double-precision processing\n"
        "  --accumulate          single-precision accumulating processing\n"
        "  --tail SECONDS        silence rendered after the input (default 2)\n"
        "  --seconds SECONDS     length of the demo signal (default 8)\n"
        "  --set NAME=VALUE      set a parameter (name or index) to a normalised value 0..1\n"
        "  --program N|NAME      select a program before the parameters are set\n"
        "  --save-state FILE     save program and parameter values after rendering\n"
        "  --load-state FILE     load program and parameter values before rendering\n"
        "  --save-chunk FILE     save the plug-in's bank chunk after rendering\n"
        "  --load-chunk FILE     load a bank chunk before rendering\n"
        "  --program-chunk       use program chunks instead of bank chunks\n"
        "  --quiet               print only errors and the output path\n"
        "  --editor              open the plug-in's editor in a window (X11) until it is closed\n"
        "  --editor-seconds S    close the editor after S seconds\n"
        "  --editor-click X,Y    click the editor at (X, Y) (repeatable, a tenth of a second apart)\n"
        "  --editor-reopen       close and reopen the editor once, after the clicks\n"
        "  --editor-capture FILE save a PNG picture of the editor's window after the clicks\n"
        "  --cost-table          print the plug-in's processing cost in several configurations beside\n"
        "                        the peers (same input, best of 3), and its open time and memory\n"
        "  --peer NAME=PATH      a peer plug-in for --cost-table (repeatable; the first is the reference)\n"
        "  --write-input FILE    write the demo signal for the plug-in's inputs (--rate, --seconds) and stop\n"
        "orlune-host --compare REFERENCE.wav OTHER.wav\n"
        "  prints the largest sample difference relative to the reference's peak");
}

bool ParseInt(const std::string& text, long lo, long hi, long* value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool ParseDouble(const std::string& text, double lo, double hi, double* value) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool ParseArguments(int argc, char** argv, Options* o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "orlune-host: %s needs a value\n", a.c_str());
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "-h" || a == "--help") {
            Usage();
            std::exit(0);
        } else if (a == "--info") {
            o->info = true;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "-i" || a == "--input") {
            if (!next(&o->input)) return false;
        } else if (a == "-o" || a == "--output") {
            if (!next(&o->output)) return false;
        } else if (a == "-r" || a == "--rate") {
            if (!next(&v) || !ParseInt(v, 8000, 768000, &n)) return false;
            o->rate = static_cast<int>(n);
        } else if (a == "-b" || a == "--block") {
            if (!next(&v) || !ParseInt(v, 1, 65536, &n)) return false;
            o->block = static_cast<int>(n);
        } else if (a == "--vary-blocks") {
            o->varyBlocks = true;
        } else if (a == "--seed") {
            if (!next(&v) || !ParseInt(v, 0, 1L << 31, &n)) return false;
            o->seed = static_cast<unsigned>(n);
        } else if (a == "--double") {
            o->doublePrecision = true;
        } else if (a == "--accumulate") {
            o->accumulate = true;
        } else if (a == "--tail") {
            if (!next(&v) || !ParseDouble(v, 0.0, 600.0, &o->tail)) return false;
        } else if (a == "--seconds") {
            if (!next(&v) || !ParseDouble(v, 0.0, 600.0, &o->seconds)) return false;
        } else if (a == "--set") {
            if (!next(&v)) return false;
            size_t eq = v.rfind('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "orlune-host: --set needs NAME=VALUE\n");
                return false;
            }
            o->sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--program") {
            if (!next(&o->program)) return false;
        } else if (a == "--save-state") {
            if (!next(&o->saveState)) return false;
        } else if (a == "--load-state") {
            if (!next(&o->loadState)) return false;
        } else if (a == "--save-chunk") {
            if (!next(&o->saveChunk)) return false;
        } else if (a == "--load-chunk") {
            if (!next(&o->loadChunk)) return false;
        } else if (a == "--editor") {
            o->editor = true;
        } else if (a == "--editor-seconds") {
            double seconds = 0.0;
            if (!next(&v) || !ParseDouble(v, 0.0, 86400.0, &seconds)) return false;
            o->editor = true;
            o->editorSession.seconds = seconds;
        } else if (a == "--editor-click") {
            long x = 0, y = 0;
            const size_t comma = next(&v) ? v.find(',') : std::string::npos;
            if (comma == std::string::npos || !ParseInt(v.substr(0, comma), 0, 10000, &x) ||
                !ParseInt(v.substr(comma + 1), 0, 10000, &y)) {
                std::fprintf(stderr, "orlune-host: --editor-click needs X,Y\n");
                return false;
            }
            o->editor = true;
            o->editorSession.clicks.emplace_back(static_cast<int>(x), static_cast<int>(y));
        } else if (a == "--editor-reopen") {
            o->editor = true;
            o->editorSession.reopen = true;
        } else if (a == "--editor-capture") {
            if (!next(&o->editorSession.capture)) return false;
            o->editor = true;
        } else if (a == "--cost-table") {
            o->costTable = true;
        } else if (a == "--peer") {
            const size_t eq = next(&v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                std::fprintf(stderr, "orlune-host: --peer needs NAME=PATH\n");
                return false;
            }
            o->peers.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else if (a == "--write-input") {
            if (!next(&o->writeInput)) return false;
        } else if (a == "--compare") {
            if (!next(&o->compareReference) || !next(&o->compareOther)) return false;
        } else if (a == "--program-chunk") {
            o->programChunk = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orlune-host: unknown option %s\n", a.c_str());
            return false;
        } else if (o->plugin.empty()) {
            o->plugin = a;
        } else {
            std::fprintf(stderr, "orlune-host: unexpected argument %s\n", a.c_str());
            return false;
        }
    }
    if (o->plugin.empty() && o->compareReference.empty()) {
        Usage();
        return false;
    }
    return true;
}

std::string FourCCText(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

void PrintInfo(const HostedPlugin& p) {
    const vst2::AEffect* e = p.Effect();
    std::printf("Name:        %s\n", p.EffectName().c_str());
    std::printf("Vendor:      %s\n", p.VendorString().c_str());
    std::printf("Product:     %s\n", p.ProductString().c_str());
    std::printf("Version:     %d (vendor version %d)\n", e->version, p.VendorVersion());
    std::printf("Unique ID:   '%s' (0x%08X)\n", FourCCText(e->uniqueID).c_str(), static_cast<uint32_t>(e->uniqueID));
    std::printf("Inputs:      %d\n", e->numInputs);
    std::printf("Outputs:     %d\n", e->numOutputs);
    std::printf("Programs:    %d\n", e->numPrograms);
    std::printf("Parameters:  %d\n", e->numParams);
    std::string flags;
    const std::pair<int32_t, const char*> names[] = {
        {vst2::kFlagsHasEditor, "editor"},     {vst2::kFlagsCanMono, "mono"},
        {vst2::kFlagsCanReplacing, "replacing"}, {vst2::kFlagsProgramChunks, "chunks"},
        {vst2::kFlagsIsSynth, "synth"},          {vst2::kFlagsCanDoubleReplacing, "double"}};
    for (auto [bit, name] : names) {
        if (e->flags & bit) flags += std::string(flags.empty() ? "" : ", ") + name;
    }
    std::printf("Flags:       0x%X (%s)\n", static_cast<unsigned>(e->flags), flags.c_str());
    std::printf("Latency:     %d\n", e->initialDelay);
    int w = 0, h = 0;
    if (p.EditorRect(&w, &h)) std::printf("Editor:      %d x %d\n", w, h);
    std::printf("Category:    %d\n", static_cast<int>(p.Dispatch(vst2::effGetPlugCategory)));
    std::printf("Parameter list:\n");
    for (int i = 0; i < p.NumParams(); ++i) {
        std::printf("  %3d  %-28s %12s %s\n", i, p.ParamName(i).c_str(), p.ParamDisplay(i).c_str(),
                    p.ParamLabel(i).c_str());
    }
    std::printf("Program list:\n");
    for (int i = 0; i < p.NumPrograms(); ++i) std::printf("  %3d  %s\n", i, p.ProgramName(i).c_str());
}

bool ApplySets(HostedPlugin& p, const Options& o) {
    for (const auto& [name, value] : o.sets) {
        int index = p.FindParameter(name);
        long n = 0;
        if (index < 0 && ParseInt(name, 0, p.NumParams() - 1, &n)) index = static_cast<int>(n);
        double v = 0.0;
        if (index < 0 || !ParseDouble(value, 0.0, 1.0, &v)) {
            std::fprintf(stderr, "orlune-host: cannot set %s=%s (need a parameter name or index and a value 0..1)\n",
                         name.c_str(), value.c_str());
            return false;
        }
        p.SetParameter(index, static_cast<float>(v));
    }
    return true;
}

bool SelectProgram(HostedPlugin& p, const std::string& program) {
    if (program.empty()) return true;
    int index = p.FindProgram(program);
    long n = 0;
    if (index < 0 && ParseInt(program, 0, p.NumPrograms() - 1, &n)) index = static_cast<int>(n);
    if (index < 0) {
        std::fprintf(stderr, "orlune-host: no program %s\n", program.c_str());
        return false;
    }
    p.SetProgram(index);
    return true;
}

// State file: text lines "program N" and "param INDEX VALUE" (normalised).
bool SaveState(const HostedPlugin& p, const std::string& path) {
    std::ofstream out(path);
    if (!out) return false;
    out << "orlune-host-state 1\nprogram " << p.CurrentProgram() << "\n";
    char line[64];
    for (int i = 0; i < p.NumParams(); ++i) {
        std::snprintf(line, sizeof line, "param %d %.9g\n", i, static_cast<double>(p.GetParameter(i)));
        out << line;
    }
    return static_cast<bool>(out);
}

bool LoadState(HostedPlugin& p, const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != "orlune-host-state 1") return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "program") {
            int index = -1;
            if (fields >> index && index >= 0 && index < p.NumPrograms()) p.SetProgram(index);
        } else if (key == "param") {
            int index = -1;
            double value = 0.0;
            if (fields >> index >> value && index >= 0 && index < p.NumParams() && std::isfinite(value)) {
                p.SetParameter(index, static_cast<float>(std::clamp(value, 0.0, 1.0)));
            }
        }
    }
    return true;
}

bool SaveChunk(const HostedPlugin& p, const std::string& path, bool program) {
    std::vector<uint8_t> data = p.GetChunk(program);
    if (data.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool LoadChunk(HostedPlugin& p, const std::string& path, bool program) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > (64u << 20)) return false;
    return p.SetChunk(data, program);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Renders the input (plus the tail) through the plug-in; returns CPU seconds spent in it.
double Render(HostedPlugin& p, const Options& o, const AudioBuffer& input, AudioBuffer* output) {
    const int nIn = p.NumInputs(), nOut = p.NumOutputs();
    const int total = input.Frames() + static_cast<int>(o.tail * input.sampleRate);
    output->sampleRate = input.sampleRate;
    output->channels.assign(static_cast<size_t>(nOut), std::vector<float>(static_cast<size_t>(total), 0.0f));
    std::vector<std::vector<float>> inF(static_cast<size_t>(std::max(nIn, 1)), std::vector<float>(static_cast<size_t>(o.block)));
    std::vector<std::vector<float>> outF(static_cast<size_t>(std::max(nOut, 1)), std::vector<float>(static_cast<size_t>(o.block)));
    std::vector<std::vector<double>> inD(inF.size(), std::vector<double>(static_cast<size_t>(o.block)));
    std::vector<std::vector<double>> outD(outF.size(), std::vector<double>(static_cast<size_t>(o.block)));
    std::vector<float*> inPF, outPF;
    std::vector<double*> inPD, outPD;
    for (auto& b : inF) inPF.push_back(b.data());
    for (auto& b : outF) outPF.push_back(b.data());
    for (auto& b : inD) inPD.push_back(b.data());
    for (auto& b : outD) outPD.push_back(b.data());
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> sizes(1, o.block);
    double cpu = 0.0;
    for (int pos = 0; pos < total;) {
        const int n = std::min(o.varyBlocks ? sizes(random) : o.block, total - pos);
        for (int c = 0; c < nIn; ++c) {
            for (int k = 0; k < n; ++k) {
                int frame = pos + k;
                float v = (c < input.Channels() && frame < input.Frames())
                              ? input.channels[static_cast<size_t>(c)][static_cast<size_t>(frame)]
                              : 0.0f;
                inF[static_cast<size_t>(c)][static_cast<size_t>(k)] = v;
                inD[static_cast<size_t>(c)][static_cast<size_t>(k)] = v;
            }
        }
        for (auto& b : outF) std::fill(b.begin(), b.end(), 0.0f);
        const double start = ThreadCpuSeconds();
        if (o.doublePrecision) {
            p.ProcessDouble(inPD.data(), outPD.data(), n);
        } else {
            p.ProcessFloat(inPF.data(), outPF.data(), n, o.accumulate);
        }
        cpu += ThreadCpuSeconds() - start;
        for (int c = 0; c < nOut; ++c) {
            for (int k = 0; k < n; ++k) {
                output->channels[static_cast<size_t>(c)][static_cast<size_t>(pos + k)] =
                    o.doublePrecision ? static_cast<float>(outD[static_cast<size_t>(c)][static_cast<size_t>(k)])
                                      : outF[static_cast<size_t>(c)][static_cast<size_t>(k)];
            }
        }
        pos += n;
    }
    return cpu;
}

// max |other - reference| over every channel and frame, relative to the reference's peak
// (the absolute difference when the reference is silent); a length or channel count that
// differs counts as infinite.
int Compare(const std::string& referencePath, const std::string& otherPath) {
    AudioBuffer reference, other;
    std::string error;
    if (!ReadWav(referencePath, &reference, &error) || !ReadWav(otherPath, &other, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    double peak = 0.0, largest = 0.0;
    const bool sameShape = reference.Channels() == other.Channels() && reference.Frames() == other.Frames();
    for (int c = 0; sameShape && c < reference.Channels(); ++c) {
        const auto& a = reference.channels[static_cast<size_t>(c)];
        const auto& b = other.channels[static_cast<size_t>(c)];
        for (size_t k = 0; k < a.size(); ++k) {
            peak = std::max(peak, std::fabs(static_cast<double>(a[k])));
            const double d = std::fabs(static_cast<double>(b[k]) - static_cast<double>(a[k]));
            largest = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(largest, d);
        }
    }
    const double relative = !sameShape ? std::numeric_limits<double>::infinity() : (peak > 0.0 ? largest / peak : largest);
    std::printf("%.3g\n", relative);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArguments(argc, argv, &o)) return 2;
    if (!o.compareReference.empty()) return Compare(o.compareReference, o.compareOther);
    if (o.costTable) {
        CostTableOptions cost;
        cost.plugin = o.plugin;
        cost.peers = o.peers;
        if (o.rate) cost.rate = o.rate;
        cost.block = o.block;
        cost.seconds = o.seconds;
        return CostTable(cost).Run();
    }

    AudioBuffer input;
    std::string error;
    const bool render = !o.output.empty();
    if (render && !o.input.empty() && !ReadWav(o.input, &input, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    const int rate = o.rate ? o.rate : (!o.input.empty() ? input.sampleRate : 48000);

    HostedPlugin plugin;
    if (!plugin.Load(o.plugin, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    plugin.Start(rate, o.block);
    if (!o.loadChunk.empty() && !LoadChunk(plugin, o.loadChunk, o.programChunk)) {
        std::fprintf(stderr, "orlune-host: cannot load chunk %s\n", o.loadChunk.c_str());
        return 1;
    }
    if (!o.loadState.empty() && !LoadState(plugin, o.loadState)) {
        std::fprintf(stderr, "orlune-host: cannot load state %s\n", o.loadState.c_str());
        return 1;
    }
    if (!SelectProgram(plugin, o.program) || !ApplySets(plugin, o)) return 1;
    if (!o.writeInput.empty()) {
        if (!WriteWav(o.writeInput, DemoSignal(plugin.NumInputs(), rate, o.seconds), &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    if (o.editor) {
        o.editorSession.quiet = o.quiet;
        if (const int status = orlune::host::RunEditorSession(plugin, o.editorSession); status != 0) return status;
    }
    if (o.info || (!render && !o.editor && o.saveState.empty() && o.saveChunk.empty())) PrintInfo(plugin);

    if (render) {
        if (o.input.empty()) {
            input = DemoSignal(plugin.NumInputs(), rate, o.seconds);
        } else if (input.sampleRate != rate) {
            input.sampleRate = rate;  // played at the chosen rate, not resampled
        }
        AudioBuffer output;
        // A stream reset right before rendering, as hosts do when playback starts.
        plugin.Suspend();
        plugin.Resume();
        const double cpu = Render(plugin, o, input, &output);
        if (!WriteWav(o.output, output, &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        const double audioSeconds = static_cast<double>(output.Frames()) / rate;
        if (!o.quiet) {
            std::printf("Rendered %.2f s at %d Hz, blocks of %s%d frames, %s precision\n", audioSeconds, rate,
                        o.varyBlocks ? "1 to " : "", o.block, o.doublePrecision ? "double" : "single");
            std::printf("Real-time factor: %.5f (CPU seconds per second of audio)\n",
                        audioSeconds > 0 ? cpu / audioSeconds : 0.0);
        }
        std::printf("Wrote %s\n", o.output.c_str());
    }
    if (!o.saveState.empty() && !SaveState(plugin, o.saveState)) {
        std::fprintf(stderr, "orlune-host: cannot save state %s\n", o.saveState.c_str());
        return 1;
    }
    if (!o.saveChunk.empty() && !SaveChunk(plugin, o.saveChunk, o.programChunk)) {
        std::fprintf(stderr, "orlune-host: cannot save chunk %s\n", o.saveChunk.c_str());
        return 1;
    }
    return 0;
}
