// orlune-host: a command-line VST2 host. Loads a plug-in by path, prints what a host sees,
// renders a WAV file (or a built-in demo signal) through it, and saves or loads its state.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/IPlugBase.h"
#include "framework/StateChunk.h"
#include "plugin/KernelsQuery.h"
#include "tools/host/AudioFile.h"
#include "tools/host/CostTable.h"
#include "tools/host/EditorSession.h"
#include "tools/host/FileAccess.h"
#include "tools/host/HostedPlugin.h"

using namespace orlune;
using namespace orlune::host;

namespace {

// Rate 0 means "not given": Run then takes the input's rate, or 48000.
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
    // Each --set as its name-or-index text and value text, in command-line order; they are parsed
    // only once the plug-in is loaded and its parameters are known.
    std::vector<std::pair<std::string, std::string>> sets;
    std::string program;
    std::string saveState, loadState, saveChunk, loadChunk;
    bool programChunk = false;
    bool legacyChunk = false;
    bool noResample = false;
    bool keepLatency = false;
    bool editor = false;
    orlune::host::EditorSessionOptions editorSession;
    bool costTable = false;
    // The --peer pairs in command-line order; CostTable takes the first as the reference.
    std::vector<CostTableOptions::Peer> peers;
    std::string writeInput;
    // Both are set by --compare, which runs alone.
    std::string compareReference, compareOther;
};

// Printed to the standard output for -h, and when neither a plug-in nor --compare is given.
void Usage() {
    std::puts(
        "usage: orlune-host PLUGIN.so [options]\n"
        "  --info                print what a host sees (the default when nothing is rendered) and the\n"
        "                        instruction tier of Orlune's kernels (ORLUNE_CPU_TIER caps it)\n"
        "  -i, --input FILE      WAV file to render into -o (default: a built-in demo signal); channel n feeds\n"
        "                        input n, channels beyond the plug-in's inputs are left out (with a warning)\n"
        "  -o, --output FILE     render into this WAV file (32-bit float), as long as the input plus the\n"
        "                        tail, with the plug-in's reported latency taken off its start\n"
        "  --keep-latency        write the output as the plug-in gives it, late by its reported latency\n"
        "  -r, --rate HZ         sample rate, 8000 to 768000 (default: the input's, else 48000); an input\n"
        "                        at another rate is resampled to it\n"
        "  --no-resample         play an input at another rate as it is (faster or slower, higher or lower)\n"
        "  -b, --block N         block size, 1 to 65536 (default 512)\n"
        "  --vary-blocks         random block sizes from 1 to N\n"
        "  --seed N              seed of the varying block sizes\n"
        "  --double              double-precision processing\n"
        "  --accumulate          single-precision accumulating processing\n"
        "  --tail SECONDS        silence rendered after the input, 0 to 600 (default 2)\n"
        "  --seconds SECONDS     length of the demo signal, 0 to 600 (default 8)\n"
        "  --set NAME=VALUE      set a parameter (name or index) to a normalised value 0..1\n"
        "  --program N|NAME      select a program before the parameters are set\n"
        "  --save-state FILE     save program and parameter values after rendering (text lines)\n"
        "  --load-state FILE     load program and parameter values before rendering; a line that cannot\n"
        "                        be taken is reported and nothing is loaded (exit 1)\n"
        "  --save-chunk FILE     save the plug-in's bank chunk and the current program number after\n"
        "                        rendering, behind a header line\n"
        "  --load-chunk FILE     load a file --save-chunk wrote: the bank, then its current program; a\n"
        "                        chunk without the plug-in's own chunk header is refused (exit 1)\n"
        "  --program-chunk       --save-chunk saves a program chunk (the current program only) instead\n"
        "  --legacy-chunk        --load-chunk takes a file without the header line (a bare chunk, as a\n"
        "                        host keeps it) and hands it to the plug-in as a bank chunk, or as a\n"
        "                        program chunk with --program-chunk; and a chunk without the plug-in's\n"
        "                        own header, which the plug-in reads as an old saved state\n"
        "  --quiet               print only errors and the output path\n"
        "  --editor              open the plug-in's editor in a window (X11) until it is closed\n"
        "  --editor-seconds S    close the editor after S seconds, once the clicks, reopening and capture are\n"
        "                        done; 0 leaves it open until its window is closed. Without it the editor\n"
        "                        stays open until then, or closes once a capture is written\n"
        "  --editor-click X,Y    click the editor at (X, Y) (repeatable, a tenth of a second apart)\n"
        "  --editor-reopen       close and reopen the editor once, after the clicks\n"
        "  --editor-capture FILE save a PNG picture of the editor's window after the clicks, then close the\n"
        "                        editor (unless --editor-seconds says when)\n"
        "  --cost-table          print the plug-in's processing cost in several configurations beside\n"
        "                        the peers (same input, best of 3), and its open time and memory\n"
        "  --peer NAME=PATH      a peer plug-in for --cost-table (repeatable; the first is the reference)\n"
        "  --write-input FILE    write the demo signal for the plug-in's inputs (--rate, --seconds) and stop\n"
        "A file read must be a regular file (state and chunk files 64 MiB at most). A file written is checked\n"
        "before anything is rendered: it must be new, or a regular file the user may write (and in a sticky\n"
        "folder such as /tmp, their own), in a folder where a file can be made. It is written beside its path\n"
        "(a hidden .NAME.xxxxxx) and renamed into place when whole, so a failed write, or a signal that ends\n"
        "the host meanwhile, leaves the old file as it was (a symbolic link's target is replaced, the link\n"
        "kept). A character device or a pipe with a reader is written in place: -o /dev/null renders and\n"
        "keeps nothing. A path naming one of the host's own descriptors (/dev/stdout, /dev/fd/N) is written\n"
        "to it as a shell's redirection is, at its offset (--save-state /dev/stdout >> log appends); into\n"
        "the standard output it sends the host's messages to the standard error. Audio, chunks and pictures\n"
        "are not written to a terminal. Another user's pipe in a sticky folder (as /tmp) is not written.\n"
        "A standard descriptor closed when the host starts (>&-) stays out of use: a path naming it\n"
        "(/dev/stdout, /dev/fd/1) is refused.\n"
        "-i needs -o.\n"
        "Exit status: 0 done, 1 something could not be done (said why), 2 the command line could not be\n"
        "parsed or used as it stands.\n"
        "orlune-host --compare REFERENCE.wav OTHER.wav\n"
        "  prints the largest sample difference relative to the reference's peak (four significant digits)");
}

// Accepts a base-10 number within [lo, hi] that runs to the end of the text. strtol skips leading
// blanks, so " 3" passes while "3 " and "12x" fail; errno catches values beyond long, such as
// "99999999999999999999".
bool ParseInt(const std::string& text, long lo, long hi, long* value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// 1e999 overflows to infinity and fails the isfinite test, as do "inf" and "nan"; trailing text
// fails as in ParseInt.
bool ParseDouble(const std::string& text, double lo, double hi, double* value) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Whether `text` is written as a whole number, however large: one beyond any range is out
// of range, not "not a whole number".
bool IsWholeNumber(const std::string& text) {
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0';
}

// Whether `text` is written as a number: 1e999 and inf are numbers (out of any range), nan
// is not.
bool IsNumber(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && !std::isnan(v);
}

// `text` without the spaces, tabs and line ends around it: a command line and a state
// file's lines take a value so alike.
std::string Trimmed(std::string_view text) {
    // All-blank text gives an empty string; otherwise the span from the first to the last
    // non-blank: "  gain \r" gives "gain".
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first));
}

// An option's whole-number value; a refused one is reported with what was wrong and the
// accepted range, e.g. "-r 0: out of range; the sample rate is 8000 to 768000 Hz".
bool OptionInt(const std::string& option, const std::string& text, const char* what, long lo, long hi,
               const char* unit, long* value) {
    // A space goes before the unit only when there is one, so the seed's range prints as "0 to
    // 2147483648" with nothing after.
    if (ParseInt(text, lo, hi, value)) return true;
    std::fprintf(stderr, "orlune-host: %s %s: %s; %s is %ld to %ld%s%s\n", option.c_str(), text.c_str(),
                 IsWholeNumber(text) ? "out of range" : "not a whole number", what, lo, hi, *unit ? " " : "", unit);
    return false;
}

bool OptionDouble(const std::string& option, const std::string& text, const char* what, double lo, double hi,
                  const char* unit, double* value) {
    if (ParseDouble(text, lo, hi, value)) return true;
    std::fprintf(stderr, "orlune-host: %s %s: %s; %s is %g to %g%s%s\n", option.c_str(), text.c_str(),
                 IsNumber(text) ? "out of range" : "not a number", what, lo, hi, *unit ? " " : "", unit);
    return false;
}

// Arguments are read left to right. A repeated option overwrites the earlier value, except --set,
// --editor-click and --peer, which add to lists. The first argument that does not start with '-'
// is the plug-in path, and a second one is refused. A false return follows a printed reason, and
// main turns it into exit 2.
bool ParseArguments(int argc, char** argv, Options* o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value even when it starts with '-': "-o -x" writes to a
        // file named -x.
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
            // Exits at once, so arguments after -h are not checked.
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
            if (!next(&v) || !OptionInt(a, v, "the sample rate", 8000, 768000, "Hz", &n)) return false;
            o->rate = static_cast<int>(n);
        } else if (a == "-b" || a == "--block") {
            if (!next(&v) || !OptionInt(a, v, "the block size", 1, 65536, "frames", &n)) return false;
            o->block = static_cast<int>(n);
        } else if (a == "--vary-blocks") {
            o->varyBlocks = true;
        } else if (a == "--seed") {
            // Up to 2^31, which fits in the unsigned seed.
            if (!next(&v) || !OptionInt(a, v, "the seed", 0, 1L << 31, "", &n)) return false;
            o->seed = static_cast<unsigned>(n);
        } else if (a == "--double") {
            o->doublePrecision = true;
        } else if (a == "--accumulate") {
            o->accumulate = true;
        } else if (a == "--tail") {
            if (!next(&v) || !OptionDouble(a, v, "the tail", 0.0, 600.0, "seconds", &o->tail)) return false;
        } else if (a == "--seconds") {
            if (!next(&v) || !OptionDouble(a, v, "the demo signal's length", 0.0, 600.0, "seconds", &o->seconds)) {
                return false;
            }
        } else if (a == "--no-resample") {
            o->noResample = true;
        } else if (a == "--keep-latency") {
            o->keepLatency = true;
        } else if (a == "--legacy-chunk") {
            o->legacyChunk = true;
        } else if (a == "--set") {
            if (!next(&v)) return false;
            // The last '=' splits, so a name that holds '=' still works: "a=b=0.5" names "a=b"
            // with the value "0.5". An empty name is refused here; an empty value is left for
            // ApplySets to report.
            const size_t eq = v.rfind('=');
            if (eq == std::string::npos || Trimmed(v.substr(0, eq)).empty()) {
                std::fprintf(stderr, "orlune-host: --set %s: needs NAME=VALUE (a parameter's name or index, then "
                             "its normalised value)\n", v.c_str());
                return false;
            }
            o->sets.emplace_back(Trimmed(v.substr(0, eq)), Trimmed(v.substr(eq + 1)));
        } else if (a == "--program") {
            if (!next(&v)) return false;
            o->program = Trimmed(v);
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
            if (!next(&v) || !OptionDouble(a, v, "the editor's time", 0.0, 86400.0, "seconds", &seconds)) return false;
            // Each editor option also turns the editor on, so --editor itself is optional.
            o->editor = true;
            o->editorSession.seconds = seconds;
        } else if (a == "--editor-click") {
            long x = 0, y = 0;
            // When next fails, comma stays npos and this message follows next's own. The part
            // after the first comma must be a single number, so "10,20,30" is refused.
            const size_t comma = next(&v) ? v.find(',') : std::string::npos;
            if (comma == std::string::npos || !ParseInt(v.substr(0, comma), 0, 10000, &x) ||
                !ParseInt(v.substr(comma + 1), 0, 10000, &y)) {
                std::fprintf(stderr, "orlune-host: --editor-click needs X,Y, each 0 to 10000 pixels\n");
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
            // Name and path must both be non-empty. The first '=' splits, so a path may itself
            // contain '='.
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
    // Without a plug-in, the usage is printed and the exit status is 2, unless --compare is given,
    // which needs no plug-in.
    if (o->plugin.empty() && o->compareReference.empty()) {
        Usage();
        return false;
    }
    // An input given without -o would be read and thrown away, so it is refused.
    if (!o->input.empty() && o->output.empty()) {
        std::fprintf(stderr, "orlune-host: -i %s: an input is rendered only into an output file; give -o FILE\n",
                     o->input.c_str());
        return false;
    }
    return true;
}

// The 32-bit id as four characters, most significant byte first, with bytes outside printable
// ASCII shown as '?': 0x41424344 gives "ABCD".
std::string FourCCText(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// A text the plug-in gave, or "(none)" when it gave an empty one (which would print as nothing).
std::string Shown(const std::string& text) { return text.empty() ? "(none)" : text; }

// Reads the AEffect fields directly, so it needs a loaded effect.
void PrintInfo(const HostedPlugin& p) {
    const vst2::AEffect* e = p.Effect();
    std::printf("Name:        %s\n", Shown(p.EffectName()).c_str());
    std::printf("Vendor:      %s\n", Shown(p.VendorString()).c_str());
    std::printf("Product:     %s\n", Shown(p.ProductString()).c_str());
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
    // Only the listed bits get names; any other set bit shows only in the hex value.
    for (auto [bit, name] : names) {
        if (e->flags & bit) flags += std::string(flags.empty() ? "" : ", ") + name;
    }
    std::printf("Flags:       0x%X (%s)\n", static_cast<unsigned>(e->flags), flags.c_str());
    std::printf("Latency:     %d\n", e->initialDelay);
    int w = 0, h = 0;
    if (p.EditorRect(&w, &h)) std::printf("Editor:      %d x %d\n", w, h);
    std::printf("Category:    %d\n", static_cast<int>(p.Dispatch(vst2::effGetPlugCategory)));
    // The instruction tier of Orlune's kernels; other plug-ins do not answer.
    char kernels[32] = {};
    // Only an answer of exactly 1 counts, so a plug-in that returns anything else prints no line.
    // The buffer's size goes in the value argument.
    if (p.Dispatch(vst2::effVendorSpecific, kKernelsQuery, sizeof kernels, kernels) == 1) {
        std::printf("Kernels:     %s\n", kernels);
    }
    std::printf("Parameter list:\n");
    for (int i = 0; i < p.NumParams(); ++i) {
        std::printf("  %3d  %-28s %12s %s\n", i, Shown(p.ParamName(i)).c_str(), p.ParamDisplay(i).c_str(),
                    p.ParamLabel(i).c_str());
    }
    std::printf("Program list:\n");
    for (int i = 0; i < p.NumPrograms(); ++i) std::printf("  %3d  %s\n", i, Shown(p.ProgramName(i)).c_str());
}

// The parameter a --set names, by name or index, and its value; a refusal says which part
// was wrong.
bool ApplySets(HostedPlugin& p, const Options& o) {
    // `last` is -1 when the plug-in has no parameters, so every index is then out of range.
    const long last = p.NumParams() - 1;
    for (const auto& [name, value] : o.sets) {
        const std::string set = "--set " + name + "=" + value;
        // A name is looked up first and read as an index only when no parameter has that name, so
        // a parameter named "3" wins over index 3.
        int index = p.FindParameter(name);
        long n = 0;
        // The text must be whole before its range is checked, so "x" falls through to "no
        // parameter named", while "99" is reported as out of range.
        if (index < 0 && IsWholeNumber(name)) {
            if (!ParseInt(name, 0, last, &n)) {
                std::fprintf(stderr, "orlune-host: %s: index %s out of range; the parameters are 0 to %ld\n",
                             set.c_str(), name.c_str(), last);
                return false;
            }
            index = static_cast<int>(n);
        }
        if (index < 0) {
            std::fprintf(stderr, "orlune-host: %s: no parameter named %s (--info lists them)\n", set.c_str(),
                         name.c_str());
            return false;
        }
        double v = 0.0;
        // A value is checked in two steps, so the message separates "not a number" (empty text,
        // nan, words) from "outside 0..1" (2, -0.5, inf, 1e999).
        if (!IsNumber(value)) {
            std::fprintf(stderr, "orlune-host: %s: %s is not a number; the value is normalised, 0 to 1\n",
                         set.c_str(), value.empty() ? "the value" : value.c_str());
            return false;
        }
        if (!ParseDouble(value, 0.0, 1.0, &v)) {
            std::fprintf(stderr, "orlune-host: %s: value %s outside 0..1; the value is normalised\n", set.c_str(),
                         value.c_str());
            return false;
        }
        // Sets are applied one by one, so those before a refused one stay applied.
        p.SetParameter(index, static_cast<float>(v));
    }
    return true;
}

bool SelectProgram(HostedPlugin& p, const std::string& program) {
    // An empty text means no program was asked for.
    if (program.empty()) return true;
    int index = p.FindProgram(program);
    long n = 0;
    // The name comes first, then the number: with 16 programs, "15" selects the last and "16" is
    // refused unless a program has that name.
    if (index < 0 && ParseInt(program, 0, p.NumPrograms() - 1, &n)) index = static_cast<int>(n);
    if (index < 0) {
        std::fprintf(stderr, "orlune-host: no program %s (a program's name or its number, 0 to %d)\n", program.c_str(),
                     p.NumPrograms() - 1);
        return false;
    }
    p.SetProgram(index);
    return true;
}

// State file: a first line "orlune-host-state 1", then lines "program N" and
// "param INDEX VALUE" (normalised 0..1); blank lines are skipped.
constexpr const char* kStateHeader = "orlune-host-state 1";

bool SaveState(const HostedPlugin& p, const std::string& path, std::string* error) {
    // The program line goes first, so a load selects the program before it sets the values that
    // follow in file order.
    std::string text = std::string(kStateHeader) + "\nprogram " + std::to_string(p.CurrentProgram()) + "\n";
    char line[64];
    for (int i = 0; i < p.NumParams(); ++i) {
        // %.9g keeps enough digits to give back the same float: 0.1f prints as 0.100000001.
        std::snprintf(line, sizeof line, "param %d %.9g\n", i, static_cast<double>(p.GetParameter(i)));
        text += line;
    }
    return WriteWholeFile(path, text.data(), text.size(), error);
}

// `text` as a terminal can show it: bytes other than printable ASCII (escape codes, binary)
// as \xNN, a backslash doubled, and cut short with "..." after `limit` bytes.
std::string Printable(std::string_view text, size_t limit) {
    // `limit` counts input bytes, so the shown text can be up to four times longer: each hidden
    // byte becomes four characters, such as \x09 for a tab.
    std::string shown;
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    if (text.size() > limit) shown += "...";
    return shown;
}

// One line of a state file: a program to select (parameter -1) or a parameter's value.
struct StateLine {
    int parameter = -1;
    int program = -1;
    double value = 0.0;
};

// Reads one line into `taken`; returns what is wrong with it, empty when it can be taken.
std::string ReadStateLine(const HostedPlugin& p, const std::string& line, StateLine* taken) {
    // Splits at whitespace into at most four fields; a fourth field means the line has trailing
    // words.
    std::istringstream fields(line);
    std::string key, index, value, extra;
    fields >> key >> index >> value >> extra;
    long n = 0;
    if (key == "program") {
        // A third field makes "program N X" bad syntax. The number must be whole before its range
        // is checked, so "program x" is a syntax error and "program 99" is out of range.
        if (!value.empty() || !IsWholeNumber(index)) {
            return "bad syntax: N is not a whole number (\"program N\")";
        }
        // Ranges come from the plug-in now loaded, so a file saved from one with more programs or
        // parameters is refused line by line.
        if (!ParseInt(index, 0, p.NumPrograms() - 1, &n)) {
            return "program " + Printable(index, 24) + " out of range (0 to " + std::to_string(p.NumPrograms() - 1) + ")";
        }
        taken->program = static_cast<int>(n);
        return {};
    }
    if (key == "param") {
        double v = 0.0;
        // Checks run in order: extra words, whole index, index range, number, value range. A
        // missing value fails IsNumber and is reported as bad syntax.
        if (!extra.empty()) return "bad syntax: more than \"param INDEX VALUE\"";
        if (!IsWholeNumber(index)) {
            return "bad syntax: INDEX is not a whole number (\"param INDEX VALUE\")";
        }
        if (!ParseInt(index, 0, p.NumParams() - 1, &n)) {
            return "unknown parameter index " + Printable(index, 24) + " (0 to " + std::to_string(p.NumParams() - 1) + ")";
        }
        if (!IsNumber(value)) return "bad syntax: VALUE is not a number (\"param INDEX VALUE\")";
        if (!ParseDouble(value, 0.0, 1.0, &v)) return "value " + Printable(value, 24) + " out of range (0 to 1)";
        taken->parameter = static_cast<int>(n);
        taken->value = v;
        return {};
    }
    return "bad syntax (a line is \"program N\" or \"param INDEX VALUE\")";
}

// Loads a state file only when every line can be taken; otherwise reports the first few
// lines that cannot (shown escaped and cut short: the file may be anything), how many
// more there are, and changes nothing.
constexpr int kShownBadLines = 5;

bool LoadState(HostedPlugin& p, const std::string& path) {
    std::string text, error;
    if (!ReadRegularFile(path, kMaxFileBytes, &text, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return false;
    }
    // Without a newline, the whole text is the header line.
    const size_t headerEnd = std::min(text.find('\n'), text.size());
    // The header is compared after trimming, so CRLF line ends and surrounding blanks pass.
    if (Trimmed(std::string_view(text).substr(0, headerEnd)) != kStateHeader) {
        std::fprintf(stderr, "orlune-host: %s: not a state file (the first line is not \"%s\")\n", path.c_str(),
                     kStateHeader);
        return false;
    }
    std::vector<StateLine> lines;
    int bad = 0;
    int number = 2;
    // `start` moves past each newline. A file ending in a newline produces no empty last line, and
    // a header with no newline leaves start past the end, so the loop does not run.
    for (size_t start = headerEnd + 1; start < text.size(); ++number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines of blanks only, including a lone CR, are skipped.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        StateLine taken;
        const std::string wrong = ReadStateLine(p, line, &taken);
        if (wrong.empty()) {
            lines.push_back(taken);
        } else if (++bad <= kShownBadLines) {
            std::fprintf(stderr, "orlune-host: %s:%d: %s: %s\n", path.c_str(), number, Printable(line, 60).c_str(),
                         wrong.c_str());
        }
    }
    if (bad > 0) {
        const std::string more =
            bad > kShownBadLines ? " (" + std::to_string(bad - kShownBadLines) + " more not shown)" : "";
        std::fprintf(stderr, "orlune-host: %s: %d line%s cannot be taken%s; nothing loaded\n", path.c_str(), bad,
                     bad == 1 ? "" : "s", more.c_str());
        return false;
    }
    // Applied only once all lines have passed, in file order, so a later line for the same
    // parameter overrides an earlier one.
    for (const StateLine& l : lines) {
        if (l.parameter < 0) {
            p.SetProgram(l.program);
        } else {
            p.SetParameter(l.parameter, static_cast<float>(l.value));
        }
    }
    return true;
}

// Chunk file: a header line "orlune-host-chunk 1 bank|program PROGRAM", then the plug-in's
// chunk as it gave it. A bank is saved with the current program's number, as hosts keep
// it: a restored bank selects its first program, and the number then selects the one that
// was current, with the settings it had when saved. A program chunk is loaded into the
// program of that number. A file without the header line, or whose chunk lacks the
// plug-in's own header, is refused unless a legacy read is asked for.
constexpr const char* kChunkHeader = "orlune-host-chunk 1";

bool SaveChunk(const HostedPlugin& p, const std::string& path, bool program, std::string* error) {
    const std::vector<uint8_t> data = p.GetChunk(program);
    if (data.empty()) {
        *error = "cannot save a chunk to " + path + ": the plug-in gave none";
        return false;
    }
    // The header records the kind and the current program's number, and the chunk's bytes follow
    // unchanged after the newline: "orlune-host-chunk 1 bank 3\n" and then the bytes.
    std::string file = std::string(kChunkHeader) + (program ? " program " : " bank ") +
                       std::to_string(p.CurrentProgram()) + "\n";
    file.append(data.begin(), data.end());
    return WriteWholeFile(path, file.data(), file.size(), error);
}

// A plug-in built on our framework starts every chunk it gives with the framework's magic
// number and reads a chunk without it, whatever its bytes, as a state saved before the
// magic existed. True when the plug-in marks its chunks so and `body` is not marked. Its
// program chunk shows the mark: asking for it changes nothing (a bank would first store
// the current values into the current program).
bool LacksPluginHeader(const HostedPlugin& p, const std::vector<uint8_t>& body) {
    auto marked = [](const std::vector<uint8_t>& chunk) {
        // Only the first four bytes are looked at. A chunk counts as marked only when GetInt32
        // gives a non-negative result and the value equals kChunkMagic.
        const StateChunk head(chunk.data(), static_cast<int>(std::min<size_t>(chunk.size(), sizeof(int32_t))));
        int32_t magic = 0;
        return head.GetInt32(&magic, 0) >= 0 && magic == IPlugBase::kChunkMagic;
    };
    // The plug-in's program chunk is asked for as the sample of its marking, so a plug-in whose
    // own chunks are unmarked never refuses a body.
    return marked(p.GetChunk(true)) && !marked(body);
}

bool LoadChunk(HostedPlugin& p, const std::string& path, bool program, bool legacy) {
    std::string bytes, error;
    if (!ReadRegularFile(path, kMaxFileBytes, &bytes, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return false;
    }
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const size_t header = std::string(kChunkHeader).size();
    // The header's newline is looked for only near the start: for the 19-character header, within
    // the first 51 bytes. A bare binary chunk with a newline further in is not taken for a headed
    // file.
    const auto newline = std::find(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), header + 32)), '\n');
    const std::string first(data.begin(), newline);
    int index = -1;
    if (first.compare(0, header, kChunkHeader) == 0 && newline != data.end()) {
        std::istringstream fields(first.substr(header));
        std::string kind, number, extra;
        fields >> kind >> number >> extra;
        long n = 0;
        // Only a kind and a number are allowed, and the number must name an existing program:
        // "bank 3" passes with 16 programs.
        if ((kind != "bank" && kind != "program") || !extra.empty() || !ParseInt(number, 0, p.NumPrograms() - 1, &n)) {
            std::fprintf(stderr, "orlune-host: %s: bad header line \"%s\" (\"%s bank|program N\", N 0 to %d)\n",
                         path.c_str(), Printable(first, 64).c_str(), kChunkHeader, p.NumPrograms() - 1);
            return false;
        }
        // The header's kind takes the place of --program-chunk.
        program = kind == "program";
        index = static_cast<int>(n);
        // Only the bytes after the header line are handed to the plug-in.
        data.erase(data.begin(), newline + 1);
        if (!legacy && LacksPluginHeader(p, data)) {
            std::fprintf(stderr,
                         "orlune-host: %s: the chunk behind the header line does not start with the plug-in's own "
                         "chunk header; refused (--legacy-chunk hands it over anyway, to be read as an old saved "
                         "state)\n",
                         path.c_str());
            return false;
        }
    } else if (!legacy) {
        std::fprintf(stderr,
                     "orlune-host: %s: no \"%s\" header line; refused (--legacy-chunk hands a bare chunk to "
                     "the plug-in)\n",
                     path.c_str(), kChunkHeader);
        return false;
    }
    // A program chunk goes into the program its header names, so that program is selected first.
    if (program && index >= 0) p.SetProgram(index);
    // An empty body, as from a header line with nothing after it, is reported as the plug-in
    // refusing the chunk.
    if (data.empty() || !p.SetChunk(data, program)) {
        std::fprintf(stderr, "orlune-host: %s: the plug-in refused the %s chunk\n", path.c_str(),
                     program ? "program" : "bank");
        return false;
    }
    // After a bank chunk, the saved current program is selected again.
    if (!program && index >= 0) p.SetProgram(index);
    return true;
}

// Puts an input file at the rendering rate: resampled, or with --no-resample played as it is.
bool PrepareInput(const Options& o, int rate, AudioBuffer* input) {
    if (input->sampleRate == rate) return true;
    if (o.noResample) {
        if (!o.quiet) {
            // The speed change in percent: 44100 Hz played at 48000 Hz is 8.8 % faster.
            std::printf("Playing %s (%d Hz) at %d Hz as it is: %.1f %% %s\n", o.input.c_str(), input->sampleRate, rate,
                        100.0 * std::abs(static_cast<double>(rate) / input->sampleRate - 1.0),
                        rate > input->sampleRate ? "faster" : "slower");
        }
        // Only the rate label changes, and the samples stay as they are, so pitch and duration
        // change with it.
        input->sampleRate = rate;
        return true;
    }
    // 64-bit arithmetic keeps frames times rate from overflowing. The result must fit in 2^28
    // frames: ten minutes at 44100 Hz resampled to 768000 Hz is about 4.6e8 frames and is refused.
    const int64_t frames = static_cast<int64_t>(input->Frames()) * rate / input->sampleRate;
    if (frames > (int64_t(1) << 28)) {
        std::fprintf(stderr, "orlune-host: %s is too long to resample to %d Hz\n", o.input.c_str(), rate);
        return false;
    }
    if (!o.quiet) std::printf("Resampling %s from %d Hz to %d Hz\n", o.input.c_str(), input->sampleRate, rate);
    *input = Resample(*input, rate);
    return true;
}

// Counts CPU time of the calling thread only, so work the plug-in does on other threads is not
// included.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Renders the input (plus the tail) through the plug-in; returns CPU seconds spent in it.
// The output is as long as the input plus the tail; its first `latency` frames rendered
// are left out (so the plug-in runs that much longer), which puts the output in time with
// the input as a host's latency compensation does.
double Render(HostedPlugin& p, const Options& o, const AudioBuffer& input, int latency, AudioBuffer* output) {
    const int nIn = p.NumInputs(), nOut = p.NumOutputs();
    // The output length in frames: 8 s of demo signal at 48000 Hz plus the 2 s tail gives 480000.
    // The total adds the latency, so a 256-frame delay runs 480256 frames.
    const int length = input.Frames() + static_cast<int>(o.tail * input.sampleRate);
    const int total = length + latency;
    output->sampleRate = input.sampleRate;
    output->channels.assign(static_cast<size_t>(nOut), std::vector<float>(static_cast<size_t>(length), 0.0f));
    // At least one buffer each, so the pointer arrays are never empty for a plug-in with no inputs
    // or no outputs. Each buffer holds one full block, the most a single call gets.
    std::vector<std::vector<float>> inF(static_cast<size_t>(std::max(nIn, 1)), std::vector<float>(static_cast<size_t>(o.block)));
    std::vector<std::vector<float>> outF(static_cast<size_t>(std::max(nOut, 1)), std::vector<float>(static_cast<size_t>(o.block)));
    // The double buffers get the same samples, so either precision reads the same input.
    std::vector<std::vector<double>> inD(inF.size(), std::vector<double>(static_cast<size_t>(o.block)));
    std::vector<std::vector<double>> outD(outF.size(), std::vector<double>(static_cast<size_t>(o.block)));
    std::vector<float*> inPF, outPF;
    std::vector<double*> inPD, outPD;
    for (auto& b : inF) inPF.push_back(b.data());
    for (auto& b : outF) outPF.push_back(b.data());
    for (auto& b : inD) inPD.push_back(b.data());
    for (auto& b : outD) outPD.push_back(b.data());
    // Seeded from --seed, so a --vary-blocks run repeats with the same block sizes.
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> sizes(1, o.block);
    double cpu = 0.0;
    for (int pos = 0; pos < total;) {
        // The last block is cut to what is left.
        const int n = std::min(o.varyBlocks ? sizes(random) : o.block, total - pos);
        for (int c = 0; c < nIn; ++c) {
            for (int k = 0; k < n; ++k) {
                int frame = pos + k;
                // File channels beyond the plug-in's inputs are never read. Input channels beyond
                // the file's, and frames past its end (the tail), get silence.
                float v = (c < input.Channels() && frame < input.Frames())
                              ? input.channels[static_cast<size_t>(c)][static_cast<size_t>(frame)]
                              : 0.0f;
                inF[static_cast<size_t>(c)][static_cast<size_t>(k)] = v;
                inD[static_cast<size_t>(c)][static_cast<size_t>(k)] = v;
            }
        }
        // Float outputs are zeroed before each call because the accumulating `process` adds into
        // them.
        for (auto& b : outF) std::fill(b.begin(), b.end(), 0.0f);
        // Only the process call is timed.
        const double start = ThreadCpuSeconds();
        if (o.doublePrecision) {
            p.ProcessDouble(inPD.data(), outPD.data(), n);
        } else {
            p.ProcessFloat(inPF.data(), outPF.data(), n, o.accumulate);
        }
        cpu += ThreadCpuSeconds() - start;
        for (int c = 0; c < nOut; ++c) {
            // The first `latency` frames of the whole run are dropped, and k starts where pos + k
            // reaches latency. With latency 300 and blocks of 256, all of the first block is
            // dropped, and frame 44 of the second block lands at output 0.
            for (int k = std::max(0, latency - pos); k < n; ++k) {
                // Double-precision samples are narrowed to float for the WAV.
                output->channels[static_cast<size_t>(c)][static_cast<size_t>(pos + k - latency)] =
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
    // Exit status 1 when either file cannot be read; the message is that of the first failure.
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
            // A NaN difference makes the result infinite, and max keeps it infinite for every
            // later frame.
            largest = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(largest, d);
        }
    }
    // A peak of 0.5 with a largest difference of 1e-6 prints 2.000e-06. The exit status is 0
    // whatever the difference.
    const double relative = !sameShape ? std::numeric_limits<double>::infinity() : (peak > 0.0 ? largest / peak : largest);
    std::printf("%.3e\n", relative);  // four digits: 1.004e-06 does not read as 1e-06
    return 0;
}

// Every file the run would write can be: refused before anything is loaded or rendered,
// rather than after. A file written into the standard output's file or pipe (as -o
// /dev/stdout | ..., or --save-state /dev/stdout >> log) takes it alone: what the host (or
// the plug-in) prints goes to the standard error instead. Every path is checked before
// that, while /dev/stdout still leads where the shell sent it.
bool CheckOutputPaths(const Options& o) {
    // Each path with what it holds when it is not text; the state file is text and may go to a
    // terminal.
    const std::pair<const std::string*, const char*> outputs[] = {{&o.output, "audio"},
                                                                 {&o.saveState, nullptr},
                                                                 {&o.saveChunk, "a chunk"},
                                                                 {&o.writeInput, "audio"},
                                                                 {&o.editorSession.capture, "a picture"}};
    bool intoStandardOutput = false;
    for (const auto& [path, binary] : outputs) {
        std::string error;
        if (path->empty()) continue;
        // The first refused path ends the run with its message.
        if (!CheckOutputPath(*path, binary, &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return false;
        }
        intoStandardOutput = intoStandardOutput || WritesIntoStandardOutput(*path);
    }
    if (intoStandardOutput) {
        // The flush sends whatever is already buffered to the original standard output; dup2 then
        // points descriptor 1 at the standard error.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    return true;
}

int Run(Options& o) {
    // --compare runs alone and loads no plug-in.
    if (!o.compareReference.empty()) return Compare(o.compareReference, o.compareOther);
    // --cost-table hands over to CostTable, passing the rate only when it was given, and no other
    // option than those copied here takes effect.
    if (o.costTable) {
        CostTableOptions cost;
        cost.plugin = o.plugin;
        cost.peers = o.peers;
        if (o.rate) cost.rate = o.rate;
        cost.block = o.block;
        cost.seconds = o.seconds;
        return CostTable(cost).Run();
    }

    // Outputs are checked before the input is read or the plug-in is loaded.
    if (!CheckOutputPaths(o)) return 1;
    AudioBuffer input;
    std::string error;
    const bool render = !o.output.empty();
    // The input is read only when something is rendered.
    if (render && !o.input.empty() && !ReadWav(o.input, &input, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    // --rate if given, else the input file's rate, else 48000.
    const int rate = o.rate ? o.rate : (render && !o.input.empty() ? input.sampleRate : 48000);
    if (render && !o.input.empty() && !PrepareInput(o, rate, &input)) return 1;

    HostedPlugin plugin;
    if (!plugin.Load(o.plugin, &error)) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    // Started with the final rate before any state is loaded.
    plugin.Start(rate, o.block);
    // Chunk, then state file, then --program, then --set: each can override what the one before
    // set.
    if (!o.loadChunk.empty() && !LoadChunk(plugin, o.loadChunk, o.programChunk, o.legacyChunk)) return 1;
    if (!o.loadState.empty() && !LoadState(plugin, o.loadState)) return 1;
    if (!SelectProgram(plugin, o.program) || !ApplySets(plugin, o)) return 1;
    // --write-input takes its channel count from the plug-in's inputs and stops after writing:
    // nothing is rendered, shown or saved.
    if (!o.writeInput.empty()) {
        if (!WriteWav(o.writeInput, DemoSignal(plugin.NumInputs(), rate, o.seconds), &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    if (o.editor) {
        o.editorSession.quiet = o.quiet;
        // A nonzero status from the editor session ends the run with that status.
        if (const int status = orlune::host::RunEditorSession(plugin, o.editorSession); status != 0) return status;
    }
    // Info is printed with --info, or when the run would otherwise do nothing visible.
    if (o.info || (!render && !o.editor && o.saveState.empty() && o.saveChunk.empty())) PrintInfo(plugin);

    if (render) {
        // The demo signal is made only now, when the plug-in's input count is known.
        if (o.input.empty()) input = DemoSignal(plugin.NumInputs(), rate, o.seconds);
        if (input.Channels() > plugin.NumInputs()) {
            // Channel numbers start at 1: a 4-channel file fed to a 2-input plug-in leaves out
            // channels 3 to 4.
            const int first = plugin.NumInputs() + 1, last = input.Channels();
            const std::string left = first == last ? "channel " + std::to_string(first) + " is"
                                                   : "channels " + std::to_string(first) + " to " + std::to_string(last) + " are";
            std::fprintf(stderr, "orlune-host: warning: %s has %d channels and the plug-in %d inputs; %s left out\n",
                         o.input.c_str(), last, plugin.NumInputs(), left.c_str());
        }
        AudioBuffer output;
        // A stream reset right before rendering, as hosts do when playback starts.
        plugin.Suspend();
        plugin.Resume();
        // A negative reported delay counts as 0.
        const int latency = o.keepLatency ? 0 : std::max(0, plugin.Effect()->initialDelay);
        const double cpu = Render(plugin, o, input, latency, &output);
        if (!WriteWav(o.output, output, &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        // Measured from the output, which is as long as the input plus the tail.
        const double audioSeconds = static_cast<double>(output.Frames()) / rate;
        if (!o.quiet) {
            std::printf("Rendered %.2f s at %d Hz, blocks of %s%d frames, %s precision\n", audioSeconds, rate,
                        o.varyBlocks ? "1 to " : "", o.block, o.doublePrecision ? "double" : "single");
            if (latency > 0) std::printf("Latency compensated: %d frames taken off the start\n", latency);
            // 0.5 CPU seconds for 10 s of audio prints 0.05000.
            std::printf("Real-time factor: %.5f (CPU seconds per second of audio)\n",
                        audioSeconds > 0 ? cpu / audioSeconds : 0.0);
        }
        // Printed even with --quiet, as the usage text promises.
        std::printf("Wrote %s\n", o.output.c_str());
    }
    // State and chunk are saved after the editor session and any rendering, so they hold the
    // values the plug-in has by then.
    if ((!o.saveState.empty() && !SaveState(plugin, o.saveState, &error)) ||
        (!o.saveChunk.empty() && !SaveChunk(plugin, o.saveChunk, o.programChunk, &error))) {
        std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing the host opens may take the number of a closed standard output or error
    // and have messages or another output written into it.
    if (!HoldStandardDescriptors()) {
        std::fprintf(stderr, "orlune-host: a standard descriptor is closed and /dev/null cannot be opened in its "
                             "place\n");
        return 1;
    }
    Options o;
    // A command line that cannot be parsed or used exits with status 2.
    if (!ParseArguments(argc, argv, &o)) return 2;
    // A write past the file size limit then fails as a full disk does, and is reported
    // with the new file removed, instead of ending the host.
    std::signal(SIGXFSZ, SIG_IGN);
    // Installed after parsing, so that the signal handlers cover every file written from here on.
    RemoveNewFileOnSignals();
    // Whatever goes wrong ends with a message and exit 1, never an abort.
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orlune-host: %s\n", e.what());
    }
    return 1;
}
