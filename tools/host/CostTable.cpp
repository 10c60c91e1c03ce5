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

constexpr int kModeCount = static_cast<int>(kReverbModeNames.size());
constexpr double kMegabyte = 1024.0 * 1024.0;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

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
    p.SetParameter(index, static_cast<float>(static_cast<double>(value - lo) / static_cast<double>(hi - lo)));
    return true;
}

void UnmuteAllSources(HostedPlugin& p) {
    const std::string suffix = " Mute";
    for (int i = 0; i < p.NumParams(); ++i) {
        const std::string name = p.ParamName(i);
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            p.SetParameter(i, 0.0f);
        }
    }
}

// Block buffers for one plug-in, filled from a multichannel input (channels it lacks and
// frames beyond its end are silence).
class Blocks {
public:
    Blocks(const HostedPlugin& p, int block)
        : in_(static_cast<size_t>(std::max(p.NumInputs(), 1)), std::vector<float>(static_cast<size_t>(block))),
          out_(static_cast<size_t>(std::max(p.NumOutputs(), 1)), std::vector<float>(static_cast<size_t>(block))) {
        for (auto& c : in_) inP_.push_back(c.data());
        for (auto& c : out_) outP_.push_back(c.data());
    }

    // Input frames pos .. pos + n - 1 into the input buffers.
    void Fill(const AudioBuffer& input, int pos, int n) {
        for (size_t c = 0; c < in_.size(); ++c) {
            const bool have = c < static_cast<size_t>(input.Channels());
            for (int k = 0; k < n; ++k) {
                const auto frame = static_cast<size_t>(pos + k);
                in_[c][static_cast<size_t>(k)] = have && frame < input.channels[c].size() ? input.channels[c][frame] : 0.0f;
            }
        }
    }

    void Process(HostedPlugin& p, int n) { p.ProcessFloat(inP_.data(), outP_.data(), n, false); }

    float Peak(int n) const {
        float largest = 0.0f;
        for (const auto& c : out_) {
            for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(c[static_cast<size_t>(k)]));
        }
        return largest;
    }

private:
    std::vector<std::vector<float>> in_, out_;
    std::vector<float*> inP_, outP_;
};

// Renders `frames` of the input in blocks after a stream reset. Returns the thread's CPU
// seconds spent in the processing calls; `peak` (when given) receives the output's peak.
double Render(HostedPlugin& p, const AudioBuffer& input, int frames, int block, double* peak = nullptr) {
    p.Suspend();
    p.Resume();
    Blocks blocks(p, block);
    double cpu = 0.0;
    float largest = 0.0f;
    for (int pos = 0; pos < frames; pos += block) {
        const int n = std::min(block, frames - pos);
        blocks.Fill(input, pos, n);
        const double start = ThreadCpuSeconds();
        blocks.Process(p, n);
        cpu += ThreadCpuSeconds() - start;
        largest = std::max(largest, blocks.Peak(n));
    }
    if (peak) *peak = largest;
    return cpu;
}

// Loads and starts the plug-in with all its sources unmuted; null (and the reason in
// `error`) when it cannot be loaded.
std::unique_ptr<HostedPlugin> OpenUnmuted(const std::string& path, int rate, int block, std::string* error) {
    auto p = std::make_unique<HostedPlugin>();
    if (!p->Load(path, error)) return nullptr;
    p->Start(rate, block);
    UnmuteAllSources(*p);
    return p;
}

template <class F>
double WallSeconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Row {
    std::string name;
    std::unique_ptr<HostedPlugin> plugin;
    double best = std::numeric_limits<double>::infinity();
};

}  // namespace

CostTable::OpenFigures CostTable::MeasureOpen(const std::string& path, int rate) const {
    OpenFigures figures;
    int fds[2];
    if (pipe(fds) != 0) return figures;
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
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double afterFirst = ResidentBytes();
        if (f.ok) f.ok = second.Load(path, &error);
        if (f.ok) second.Start(rate, options_.block);
        f.firstMegabytes = (afterFirst - before) / kMegabyte;
        f.anotherMegabytes = (ResidentBytes() - afterFirst) / kMegabyte;
        const ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures.ok = false;
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return figures;
}

void CostTable::MeasureOpenTable() {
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

int CostTable::PrintCostTable() {
    const AudioBuffer input = DemoSignal(8, options_.rate, options_.seconds);
    const int frames = input.Frames();
    std::vector<Row> rows;
    std::string error;

    auto openOurs = [&](int mode, int quality, bool solo) -> std::unique_ptr<HostedPlugin> {
        auto p = OpenUnmuted(options_.plugin, options_.rate, options_.block, &error);
        if (!p) return nullptr;
        SetByName(*p, "Reverb Mode", mode, 0, kModeCount - 1);
        SetByName(*p, "Quality", quality, 0, 5);
        SetByName(*p, "Solo Reverb", solo ? 1 : 0, 0, 1);
        return p;
    };

    // Which modes render anything: the reverb alone ("Solo Reverb") over two seconds.
    std::vector<bool> built(kModeCount, false);
    for (int mode = 0; mode < kModeCount; ++mode) {
        auto p = openOurs(mode, 3, true);
        if (!p) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        double peak = 0.0;
        Render(*p, input, std::min(frames, 2 * options_.rate), options_.block, &peak);
        built[static_cast<size_t>(mode)] = peak > 0.0;
    }

    for (int quality : {1, 3, 5}) {
        rows.push_back({std::string(kReverbModeNames[0]) + ", Quality " + std::to_string(quality), openOurs(0, quality, false)});
    }
    int standIn = -1;
    for (int mode = 1; mode < kModeCount; ++mode) {
        if (built[static_cast<size_t>(mode)]) {
            rows.push_back({std::string(kReverbModeNames[static_cast<size_t>(mode)]), openOurs(mode, 3, false)});
        } else if (standIn < 0) {
            standIn = mode;
        }
    }
    if (standIn >= 0) {
        rows.push_back({std::string("sources and echo alone (") + kReverbModeNames[static_cast<size_t>(standIn)] + ")",
                        openOurs(standIn, 3, false)});
    }
    const size_t firstPeer = rows.size();
    for (const auto& peer : options_.peers) {
        auto p = std::make_unique<HostedPlugin>();
        if (!p->Load(peer.path, &error)) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
        p->Start(options_.rate, options_.block);
        rows.push_back({peer.name, std::move(p)});
    }
    for (const Row& row : rows) {
        if (!row.plugin) {
            std::fprintf(stderr, "orlune-host: %s\n", error.c_str());
            return 1;
        }
    }

    // Round by round, so that a slow spell of the machine touches every row alike.
    for (int round = 0; round < options_.repeats; ++round) {
        for (Row& row : rows) row.best = std::min(row.best, Render(*row.plugin, input, frames, options_.block));
    }

    const double audioSeconds = static_cast<double>(frames) / options_.rate;
    const double reference = firstPeer < rows.size() ? rows[firstPeer].best / audioSeconds : 0.0;
    std::printf("Processing cost at %d Hz in %d-frame blocks: %.1f s of the same 8-channel input, default\n"
                "program, all nine sources unmuted, best of %d (CPU seconds per second of audio)\n\n",
                options_.rate, options_.block, audioSeconds, options_.repeats);
    const std::string referenceName = firstPeer < rows.size() ? rows[firstPeer].name : "reference";
    std::printf("%-40s %12s %10s\n", "configuration", "CPU s / s", ("/ " + referenceName).c_str());
    for (size_t i = 0; i < rows.size(); ++i) {
        const double cost = rows[i].best / audioSeconds;
        const std::string name = i < firstPeer ? "Orlune " + rows[i].name : rows[i].name;
        if (reference > 0.0) {
            std::printf("%-40s %12.5f %10.2f\n", name.c_str(), cost, cost / reference);
        } else {
            std::printf("%-40s %12.5f %10s\n", name.c_str(), cost, "-");
        }
    }
    return 0;
}

int CostTable::PrintChangeTable() {
    const AudioBuffer input = DemoSignal(8, options_.rate, 4.0);
    std::string error;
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
    auto setSeed = [&](int seed) { p->SetParameter(seedIndex, static_cast<float>(seed) / 999.0f); };

    const int block = options_.block;
    Blocks blocks(*p, block);
    int pos = 0;
    // Plays `count` blocks of the input; returns the wall seconds of the first.
    auto play = [&](int count) {
        double first = 0.0;
        for (int i = 0; i < count; ++i) {
            if (pos + block > input.Frames()) pos = 0;
            blocks.Fill(input, pos, block);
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
    int seed = 215;  // the default: every change below moves it on by one
    for (int round = 0; round < options_.repeats; ++round) {
        for (int q = 1; q <= kQualities; ++q) {
            p->SetParameter(qualityIndex, static_cast<float>(q) / 5.0f);
            for (int mode = 0; mode < kModeCount; ++mode) {
                const auto m = static_cast<size_t>(mode), qi = static_cast<size_t>(q - 1);
                setMode((mode + 1) % kModeCount);
                play(4);
                double t = WallSeconds([&] { setMode(mode); }) + play(1);
                modeChange[m][qi] = std::min(modeChange[m][qi], t);
                play(3);
                seed = (seed + 1) % 1000;
                t = WallSeconds([&] { setSeed(seed); }) + play(1);
                seedChange[m][qi] = std::min(seedChange[m][qi], t);
            }
        }
    }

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

int CostTable::Run() {
    // Opening first: the children must start from a process that has loaded no plug-in.
    MeasureOpenTable();
    const int status = PrintCostTable();
    if (status != 0) return status;
    PrintOpenTable();
    return PrintChangeTable();
}

}  // namespace orlune::host
