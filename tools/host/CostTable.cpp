/*
 * Benchmarks the hosted plug-in against its peers and prints three tables. Opening cost is
 * measured first: for each plug-in and rate a forked child loads two instances and sends back,
 * through a pipe, the wall time and resident-memory growth. Processing cost comes next. FindRows
 * renders each reverb mode with its reverb soloed and keeps only the modes whose output is not
 * silent. Measure then opens one instance per row and setting, renders the demo input round by
 * round and keeps each instance's smallest thread-CPU time. Last, one instance times "Reverb Mode"
 * and "Random Seed" changes block by block. FindRows must run before Measure, which reads rows_
 * and firstPeer_.
 */
#include "tools/host/CostTable.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>

#include "plugin/editor/ReverbModeNames.h"
#include "tools/host/AudioFile.h"
#include "tools/host/HostedPlugin.h"

namespace orlune::host {

namespace {

// Integer mode values are normalised over 0..kModeCount-1; with five names, for example, mode 2
// would be sent as 2/4 = 0.5.
constexpr int kModeCount = static_cast<int>(kReverbModeNames.size());
constexpr double kMegabyte = 1024.0 * 1024.0;

// Only this thread's CPU time is counted, so work the plug-in hands to other threads does not
// appear in the cost.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The second field of statm is the resident size in pages, so it is multiplied by the page size;
// if the file cannot be read, both fields stay 0 and the result is 0.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long total = 0, resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Sets a parameter by name to a value of its own integer range lo..hi (normalised as a
// host sends it); false when the plug-in has no such parameter.
bool SetByName(HostedPlugin& p, const std::string& name, int value, int lo, int hi) {
    const int index = p.FindParameter(name);
    if (index < 0) return false;
    // Maps lo..hi onto 0..1; for example, Quality 3 in 0..5 is sent as 0.6.
    p.SetParameter(index, static_cast<float>(static_cast<double>(value - lo) / static_cast<double>(hi - lo)));
    return true;
}

// Unmutes the first `count` sources (by parameter order) and mutes the others.
void UnmuteSources(HostedPlugin& p, int count) {
    // Only names that end in " Mute" and are longer than the suffix count as sources; their order
    // in the parameter list decides which ones are the first `count`.
    const std::string suffix = " Mute";
    int seen = 0;
    for (int i = 0; i < p.NumParams(); ++i) {
        const std::string name = p.ParamName(i);
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // The post-increment gives the first `count` mute parameters 0 (unmuted) and all later
            // ones 1. A count of 9 with fewer mute parameters unmutes every one of them.
            p.SetParameter(i, seen++ < count ? 0.0f : 1.0f);
        }
    }
}

// Block buffers for one plug-in: its inputs point into a multichannel input, as a host
// hands a plug-in its own buffers (channels the input lacks read silence), and its outputs
// are blocks of their own.
class Blocks {
public:
    // silence_ is declared before inP_, and that order matters: inP_ is initialised with
    // silence_.data(). At least one input and one output pointer exist even for a plug-in that
    // reports none. outP_ stays valid because out_ is never resized after construction.
    Blocks(const HostedPlugin& p, int block)
        : silence_(static_cast<size_t>(block), 0.0f),
          inP_(static_cast<size_t>(std::max(p.NumInputs(), 1)), silence_.data()),
          out_(static_cast<size_t>(std::max(p.NumOutputs(), 1)), std::vector<float>(static_cast<size_t>(block))) {
        for (auto& c : out_) outP_.push_back(c.data());
    }

    // The inputs at frame pos of `input`, which holds every frame processed from there. The
    // plug-in only reads them.
    void Point(const AudioBuffer& input, int pos) {
        // Input channels beyond those the buffer has keep pointing at silence_, which is one block
        // long, so n must never exceed the constructed block. The caller must make sure that
        // frames pos..pos+n exist in every pointed channel.
        const size_t have = std::min(inP_.size(), static_cast<size_t>(input.Channels()));
        for (size_t c = 0; c < have; ++c) inP_[c] = const_cast<float*>(input.channels[c].data()) + pos;
    }

    // Inputs and outputs are handed over as float** arrays of pointers, one per channel.
    void Process(HostedPlugin& p, int n) { p.ProcessFloat(inP_.data(), outP_.data(), n, false); }

    // The peak is taken over the first n frames of every output channel, so a short final block
    // ignores stale frames left from the block before.
    float Peak(int n) const {
        float largest = 0.0f;
        for (const auto& c : out_) {
            for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(c[static_cast<size_t>(k)]));
        }
        return largest;
    }

private:
    std::vector<float> silence_;
    std::vector<float*> inP_;
    std::vector<std::vector<float>> out_;
    std::vector<float*> outP_;
};

// Renders the first `frames` of the input (at most its length) in blocks after a stream
// reset. Returns the thread's CPU seconds spent in the loop of processing calls, timed as a
// whole: a clock read around each call would cost about as much as a small block's work.
// `peak` (when given) receives the output's peak.
double Render(HostedPlugin& p, const AudioBuffer& input, int frames, int block, double* peak = nullptr) {
    // The suspend/resume pair resets the stream, so every render starts from the same state and
    // best-of-N runs are comparable.
    p.Suspend();
    p.Resume();
    Blocks blocks(p, block);
    // The last block may be shorter: 480000 frames in 512-frame blocks gives 937 full blocks and a
    // final block of 256.
    frames = std::min(frames, input.Frames());
    float largest = 0.0f;
    // The timed span includes Point and, when a peak is requested, the Peak scan; only FindRows
    // asks for a peak, and it ignores the time.
    const double start = ThreadCpuSeconds();
    for (int pos = 0; pos < frames; pos += block) {
        const int n = std::min(block, frames - pos);
        blocks.Point(input, pos);
        blocks.Process(p, n);
        if (peak) largest = std::max(largest, blocks.Peak(n));
    }
    const double cpu = ThreadCpuSeconds() - start;
    if (peak) *peak = largest;
    return cpu;
}

// Matches the "all nine sources" of the printed headings; UnmuteSources unmutes this many.
constexpr int kAllSources = 9;

// Loads and starts the plug-in with its first `sources` sources unmuted; null (and the
// reason in `error`) when it cannot be loaded.
std::unique_ptr<HostedPlugin> OpenUnmuted(const std::string& path, int rate, int block, std::string* error,
                                          int sources = kAllSources) {
    auto p = std::make_unique<HostedPlugin>();
    if (!p->Load(path, error)) return nullptr;
    // Start comes before the mute settings are sent, so the sources are set on a started instance.
    p->Start(rate, block);
    UnmuteSources(*p, sources);
    return p;
}

template <class F>
double WallSeconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A child process starts with only what this process has loaded, which is why Run measures opening
// before any plug-in is loaded here. On a pipe or fork failure the figures come back with ok false
// and print as "failed".
CostTable::OpenFigures CostTable::MeasureOpen(const std::string& path, int rate) const {
    OpenFigures figures;
    int fds[2];
    if (pipe(fds) != 0) return figures;
    // Flushing before fork keeps buffered stdout from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        OpenFigures f;
        HostedPlugin first, second;
        const double before = ResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        f.ok = first.Load(path, &error);
        if (f.ok) first.Start(rate, options_.block);
        // The wall time covers the first instance's Load and Start only; the memory deltas bracket
        // the first instance and the second one separately.
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double afterFirst = ResidentBytes();
        if (f.ok) f.ok = second.Load(path, &error);
        if (f.ok) second.Start(rate, options_.block);
        f.firstMegabytes = (afterFirst - before) / kMegabyte;
        f.anotherMegabytes = (ResidentBytes() - afterFirst) / kMegabyte;
        // The struct is sent as raw bytes; parent and child are the same program, so the layout is
        // the same on both sides.
        const ssize_t written = write(fds[1], &f, sizeof f);
        // _exit ends the child without running destructors, atexit handlers or stdio flushing, so
        // the instances are never torn down there. The exit status is not read by the parent.
        _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    // The parent closes its write end, so read sees end-of-file if the child dies without writing
    // instead of blocking; a short read marks the figures as failed.
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures.ok = false;
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return figures;
}

void CostTable::MeasureOpenTable() {
    // The plug-in under test comes first, then the peers in option order, each at every rate in
    // openRates.
    std::vector<std::pair<std::string, std::string>> plugins{{"Orlune", options_.plugin}};
    for (const auto& peer : options_.peers) plugins.emplace_back(peer.name, peer.path);
    for (const auto& [name, path] : plugins) {
        for (int rate : options_.openRates) openRows_.push_back({name, rate, MeasureOpen(path, rate)});
    }
}

void CostTable::PrintOpenTable() const {
    std::printf("\nOpening and starting one instance (wall seconds, library load included) and the\n"
                "resident memory it adds (MiB): the first instance in a fresh process, then another one\n\n");
    std::printf("%-22s %8s %8s %10s %10s\n", "plug-in", "rate", "open s", "first MiB", "next MiB");
    for (const OpenRow& row : openRows_) {
        const OpenFigures& f = row.figures;
        if (!f.ok) {
            std::printf("%-22s %8d %8s\n", row.name.c_str(), row.rate, "failed");
            continue;
        }
        std::printf("%-22s %8d %8.3f %10.1f %10.1f\n", row.name.c_str(), row.rate, f.seconds, f.firstMegabytes,
                    f.anotherMegabytes);
    }
}

bool CostTable::FindRows() {
    const AudioBuffer input = DemoSignal(8, options_.rate, options_.seconds);
    const int frames = input.Frames();
    std::string error;
    // Which modes render anything: the reverb alone ("Solo Reverb") over two seconds.
    std::vector<bool> built(kModeCount, false);
    for (int mode = 0; mode < kModeCount; ++mode) {
        auto p = OpenUnmuted(options_.plugin, options_.rate, options_.block, &error);
        if (!p) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return false;
        }
        SetByName(*p, "Reverb Mode", mode, 0, kModeCount - 1);
        SetByName(*p, "Quality", 3, 0, 5);
        SetByName(*p, "Solo Reverb", 1, 0, 1);
        double peak = 0.0;
        Render(*p, input, std::min(frames, 2 * options_.rate), options_.block, &peak);
        built[static_cast<size_t>(mode)] = peak > 0.0;
    }

    rows_.clear();
    // Mode 0 always gets three rows, at Quality 1, 3 and 5, whether or not its reverb rendered
    // anything.
    for (int quality : {1, 3, 5}) {
        rows_.push_back({"Orlune " + std::string(kReverbModeNames[0]) + ", Quality " + std::to_string(quality), 0, quality});
    }
    int standIn = -1;
    for (int mode = 1; mode < kModeCount; ++mode) {
        if (built[static_cast<size_t>(mode)]) {
            rows_.push_back({"Orlune " + std::string(kReverbModeNames[static_cast<size_t>(mode)]), mode, 3});
        } else if (standIn < 0) {
            standIn = mode;
        }
    }
    if (standIn >= 0) {
        rows_.push_back({std::string("Orlune sources and echo alone (") + kReverbModeNames[static_cast<size_t>(standIn)] + ")",
                         standIn, 3});
    }
    // With no peers firstPeer_ equals rows_.size(), which the printing code treats as "no
    // reference".
    firstPeer_ = rows_.size();
    // A peer row has mode -1 and records the index of its peer in options_.peers.
    for (size_t i = 0; i < options_.peers.size(); ++i) rows_.push_back({options_.peers[i].name, -1, 0, i});
    return true;
}

// All instances are opened before any rendering. Peer instances get neither the mute nor the mode
// settings. A single failure returns an empty result, and the callers then return 1.
std::vector<std::vector<double>> CostTable::Measure(const std::vector<Setting>& settings) const {
    struct Instance {
        std::unique_ptr<HostedPlugin> plugin;
        size_t setting;
        double best = std::numeric_limits<double>::infinity();
    };
    std::string error;
    std::vector<std::vector<Instance>> instances(rows_.size());  // [row][setting]
    for (size_t r = 0; r < rows_.size(); ++r) {
        const ProcessingRow& row = rows_[r];
        for (size_t s = 0; s < settings.size(); ++s) {
            const Setting& at = settings[s];
            std::unique_ptr<HostedPlugin> p;
            if (row.mode >= 0) {
                p = OpenUnmuted(options_.plugin, at.rate, at.block, &error, at.sources);
                if (p) {
                    SetByName(*p, "Reverb Mode", row.mode, 0, kModeCount - 1);
                    SetByName(*p, "Quality", row.quality, 0, 5);
                }
            } else {
                p = std::make_unique<HostedPlugin>();
                if (p->Load(options_.peers[row.peer].path, &error)) {
                    p->Start(at.rate, at.block);
                } else {
                    p.reset();
                }
            }
            if (!p) {
                std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
                return {};
            }
            instances[r].push_back({std::move(p), s});
        }
    }

    std::vector<AudioBuffer> inputs;
    // One input per setting, because each setting may have its own rate.
    for (const Setting& at : settings) inputs.push_back(DemoSignal(8, at.rate, options_.seconds));
    // Round by round, so that a slow spell of the machine touches every row and setting alike.
    for (int round = 0; round < options_.repeats; ++round) {
        for (size_t s = 0; s < settings.size(); ++s) {
            for (auto& row : instances) {
                Instance& in = row[s];
                const AudioBuffer& input = inputs[s];
                // Keeps the minimum over rounds, each render a full pass over the input after a
                // stream reset.
                in.best = std::min(in.best, Render(*in.plugin, input, input.Frames(), settings[s].block));
            }
        }
    }
    std::vector<std::vector<double>> costs(rows_.size(), std::vector<double>(settings.size()));
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (size_t s = 0; s < settings.size(); ++s) {
            // The cost is CPU seconds per audio second; for example, 0.05 s of CPU for 480000
            // frames at 48000 Hz (10 s) gives 0.005.
            const double audioSeconds = static_cast<double>(inputs[s].Frames()) / settings[s].rate;
            costs[r][s] = instances[r][s].best / audioSeconds;
        }
    }
    return costs;
}

int CostTable::PrintCostTable() {
    if (!FindRows()) return 1;
    // Without peers the heading reads "/ reference" and every ratio cell is a dash, because the
    // reference cost is 0.
    const std::string referenceName = firstPeer_ < rows_.size() ? rows_[firstPeer_].name : "reference";
    // A cell as a ratio (with a dash where there is nothing to divide by).
    auto ratio = [](double a, double b) {
        char cell[16];
        if (b > 0.0 && std::isfinite(a)) {
            std::snprintf(cell, sizeof cell, "%.2f", a / b);
        } else {
            std::snprintf(cell, sizeof cell, "-");
        }
        return std::string(cell);
    };

    // The main table: the default setting, with the same rows in smaller blocks beside it.
    const int rate = options_.rate, block = options_.block;
    // The column order is the default block, 64 and 32, as indexed below. If the default block is
    // itself 64 or 32, a column repeats that size.
    const std::vector<Setting> byBlock{{rate, block}, {rate, 64}, {rate, 32}};
    const auto main = Measure(byBlock);
    if (main.empty()) return 1;
    std::printf("Processing cost at %d Hz in %d-frame blocks: %.1f s of the same 8-channel input, default\n"
                "program, all nine sources unmuted, best of %d (CPU seconds per second of audio); then each\n"
                "row's cost in 64- and 32-frame blocks as a ratio to its own %d-frame cost\n\n",
                rate, block, options_.seconds, options_.repeats, block);
    std::printf("%-40s %10s %16s %7s %7s\n", "configuration", "CPU s / s", ("/ " + referenceName).c_str(), "64 fr",
                "32 fr");
    for (size_t r = 0; r < rows_.size(); ++r) {
        const double reference = firstPeer_ < rows_.size() ? main[firstPeer_][0] : 0.0;
        std::printf("%-40s %10.5f %16s %7s %7s\n", rows_[r].name.c_str(), main[r][0], ratio(main[r][0], reference).c_str(),
                    ratio(main[r][1], main[r][0]).c_str(), ratio(main[r][2], main[r][0]).c_str());
    }

    // Other rates and source counts, each beside the reference in the same setting; measured
    // a group at a time, so that few instances are open at once.
    const std::vector<std::pair<std::string, std::vector<Setting>>> groups{
        {"96000 Hz", {{96000, block}}},
        {"192000 Hz", {{192000, block}}},
        {"sources", {{rate, block, 1}, {rate, block, 8}}},
    };
    // other[r] collects one value per column across the groups: one from each rate group and two
    // from the source group, four in all, matching the header printed below.
    std::vector<std::vector<double>> other(rows_.size());
    for (const auto& group : groups) {
        const auto costs = Measure(group.second);
        if (costs.empty()) return 1;
        for (size_t r = 0; r < rows_.size(); ++r) {
            for (size_t s = 0; s < costs[r].size(); ++s) {
                const double reference = firstPeer_ < rows_.size() ? costs[firstPeer_][s] : 0.0;
                // A missing or zero reference stores NaN, which ratio prints as a dash. The peer's
                // own row comes out as 1.00.
                other[r].push_back(reference > 0.0 ? costs[r][s] / reference : std::nan(""));
            }
        }
    }
    std::printf("\nThe same rows at other rates (all nine sources) and with 1 and 8 sources (%d Hz), in\n"
                "%d-frame blocks: cost as a ratio to %s's in the same setting, measured beside it\n\n",
                rate, block, referenceName.c_str());
    std::printf("%-40s %10s %10s %10s %10s\n", "configuration", "96000 Hz", "192000 Hz", "1 source", "8 sources");
    for (size_t r = 0; r < rows_.size(); ++r) {
        std::printf("%-40s", rows_[r].name.c_str());
        // Dividing by 1.0 just formats the ratio already stored, with the same dash rule.
        for (double v : other[r]) std::printf(" %10s", ratio(v, 1.0).c_str());
        std::printf("\n");
    }
    return 0;
}

int CostTable::PrintChangeTable() {
    const AudioBuffer input = DemoSignal(8, options_.rate, 4.0);
    std::string error;
    // One instance serves the whole change table, so its state carries over from one measurement
    // to the next.
    auto p = OpenUnmuted(options_.plugin, options_.rate, options_.block, &error);
    const int modeIndex = p ? p->FindParameter("Reverb Mode") : -1;
    const int qualityIndex = p ? p->FindParameter("Quality") : -1;
    const int seedIndex = p ? p->FindParameter("Random Seed") : -1;
    if (modeIndex < 0 || qualityIndex < 0 || seedIndex < 0) {
        std::fprintf(stderr, "orlune-host: %s\n", p ? "no Reverb Mode, Quality or Random Seed parameter" : error.c_str());
        return 1;
    }
    // Integer parameter values as a host sends them (normalised over their ranges).
    auto setMode = [&](int mode) { p->SetParameter(modeIndex, static_cast<float>(mode) / (kModeCount - 1)); };
    // Seeds are normalised over 0..999; for example, seed 216 is sent as 216/999 ≈ 0.2162.
    auto setSeed = [&](int seed) { p->SetParameter(seedIndex, static_cast<float>(seed) / 999.0f); };

    const int block = options_.block;
    Blocks blocks(*p, block);
    int pos = 0;
    // Plays `count` blocks of the input; returns the wall seconds of the first.
    auto play = [&](int count) {
        double first = 0.0;
        for (int i = 0; i < count; ++i) {
            if (pos + block > input.Frames()) pos = 0;
            blocks.Point(input, pos);
            const double t = WallSeconds([&] { blocks.Process(*p, block); });
            if (i == 0) first = t;
            pos += block;
        }
        return first;
    };

    constexpr int kQualities = 5;
    using Times = std::array<double, kQualities>;
    Times unset;
    unset.fill(std::numeric_limits<double>::infinity());
    std::vector<Times> modeChange(kModeCount, unset), seedChange(kModeCount, unset);
    // Incrementing modulo 1000 makes every seed sent differ from the one before, so each send is a
    // real change.
    int seed = 215;  // the default: every change below moves it on by one
    for (int round = 0; round < options_.repeats; ++round) {
        for (int q = 1; q <= kQualities; ++q) {
            // q/5 is the same normalisation as SetByName's 0..5 range.
            p->SetParameter(qualityIndex, static_cast<float>(q) / 5.0f);
            for (int mode = 0; mode < kModeCount; ++mode) {
                const auto m = static_cast<size_t>(mode), qi = static_cast<size_t>(q - 1);
                // Sets the neighbouring mode, wrapping so that the last mode is entered from mode
                // 0, then plays four blocks before timing the change into `mode`.
                setMode((mode + 1) % kModeCount);
                play(4);
                // Each timing is the setting call plus the first block processed after it; the
                // three blocks after that let the instance run before the seed change.
                double t = WallSeconds([&] { setMode(mode); }) + play(1);
                modeChange[m][qi] = std::min(modeChange[m][qi], t);
                play(3);
                seed = (seed + 1) % 1000;
                t = WallSeconds([&] { setSeed(seed); }) + play(1);
                seedChange[m][qi] = std::min(seedChange[m][qi], t);
            }
        }
    }

    // One block's real time in milliseconds; 512 frames at 48000 Hz gives about 10.7 ms, the
    // threshold for the * marker.
    const double blockMs = 1000.0 * block / options_.rate;
    std::printf("\nParameter changes at %d Hz in %d-frame blocks (wall milliseconds, best of %d): the\n"
                "setting call and the first block after it; \"Reverb Mode\" into each mode from the next\n"
                "one, then another \"Random Seed\" in it; * marks a change longer than one block's real\n"
                "time (%.1f ms)\n\n",
                options_.rate, block, options_.repeats, blockMs);
    // Cells eight characters wide, the two halves one space apart.
    std::printf("%-10s %-40s %s\n", "", "Reverb Mode change at Quality", "Random Seed change at Quality");
    std::printf("%-10s", "mode");
    for (int half = 0; half < 2; ++half) {
        std::printf(half ? " " : "");
        // Header cells " %6d " are eight characters wide, matching the data cells " %6.1f%c".
        for (int q = 1; q <= kQualities; ++q) std::printf(" %6d ", q);
    }
    std::printf("\n");
    for (int mode = 0; mode < kModeCount; ++mode) {
        std::printf("%-10s", kReverbModeNames[static_cast<size_t>(mode)]);
        for (const auto* half : {&modeChange, &seedChange}) {
            std::printf(half == &seedChange ? " " : "");
            for (double t : (*half)[static_cast<size_t>(mode)]) {
                const double ms = 1000.0 * t;
                std::printf(" %6.1f%c", ms, ms > blockMs ? '*' : ' ');
            }
        }
        std::printf("\n");
    }
    return 0;
}

// If the cost table fails, the open table, though already measured, is not printed, and the change
// table is not run.
int CostTable::Run() {
    // Opening first: the children must start from a process that has loaded no plug-in.
    MeasureOpenTable();
    const int status = PrintCostTable();
    if (status != 0) return status;
    PrintOpenTable();
    return PrintChangeTable();
}

}  // namespace orlune::host
