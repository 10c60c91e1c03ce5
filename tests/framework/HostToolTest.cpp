#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/FileSizeLimit.h"
#include "tools/host/AudioFile.h"

using namespace orlune::host;
namespace fs = std::filesystem;

namespace {

struct HostTool : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orlune-host-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // The test's folder "sticky" made afresh: sticky, writable by all (as /tmp), owned by
    // `owner`.
    std::string StickyFolder(uid_t owner) const {
        const std::string sticky = Path("sticky");
        fs::remove_all(sticky);
        fs::create_directory(sticky);
        EXPECT_EQ(chown(sticky.c_str(), owner, owner), 0);
        fs::permissions(sticky, fs::perms(01777));
        return sticky;
    }

    // The names in the test's folder (or in `folder`), sorted, hidden ones too.
    std::vector<std::string> Files(const fs::path& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the host (or, without `host`, the command `arguments` spell out in full); returns
    // its exit status and stores its output.
    int Run(const std::string& arguments, std::string* output = nullptr, bool host = true) const {
        std::string command = (host ? std::string(ORLUNE_HOST_PATH) + " " : std::string()) + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        int status = pclose(pipe);
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

AudioBuffer Sine(int channels, int rate, int frames, double frequency, float level) {
    AudioBuffer audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < frames; ++k) {
            audio.channels[static_cast<size_t>(c)][static_cast<size_t>(k)] =
                level * static_cast<float>(std::sin(2 * M_PI * frequency * k / rate + c));
        }
    }
    return audio;
}

double Rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0;
    for (size_t k = begin; k < end && k < x.size(); ++k) sum += double(x[k]) * x[k];
    return std::sqrt(sum / double(std::max<size_t>(1, std::min(end, x.size()) - begin)));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A user without privileges: nobody when the tests run as root (commands are run as it
// through setpriv), otherwise the user running them.
constexpr uid_t kNobody = 65534;
uid_t PlainUser() { return geteuid() == 0 ? kNobody : geteuid(); }
std::string AsPlainUser() {
    return geteuid() == 0 ? "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                                " --clear-groups "
                          : "";
}

// Who meets another user's (nobody's) link or pipe in a sticky folder writable by all:
// the system protects it from root in root's folder only; in nobody's folder, and for
// nobody itself, it is theirs to use.
struct StickyCase {
    uid_t folderOwner;
    bool byPlainUser;  // else run by root
    bool allowed;
};
constexpr StickyCase kStickyCases[] = {{0, false, false}, {kNobody, false, true}, {0, true, true}};
std::string Describe(const StickyCase& c) {
    return std::string(c.folderOwner == 0 ? "root's" : "nobody's") + " sticky folder, run by " +
           (c.byPlainUser ? "nobody" : "root");
}

// The host and the test plug-in, as a command's start, where the plain user can reach them:
// as root, copies in a temporary folder open to all, for a checkout may lie where nobody
// else may look (as /root).
std::string HostWithPlugin() {
    struct Copies {
        std::string command = std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH;
        fs::path folder;
        Copies() {
            if (geteuid() != 0) return;
            char name[] = "/tmp/orlune-host-XXXXXX";
            if (!mkdtemp(name)) return;
            folder = name;
            const fs::path host = folder / "orlune-host", plugin = folder / "OrluneTestGain.so";
            std::error_code error;
            fs::copy_file(ORLUNE_HOST_PATH, host, error);
            if (!error) fs::copy_file(ORLUNE_TEST_GAIN_PATH, plugin, error);
            if (!error && chmod(folder.c_str(), 0755) == 0 && chmod(host.c_str(), 0755) == 0 &&
                chmod(plugin.c_str(), 0755) == 0) {
                command = host.string() + " " + plugin.string();
            }
        }
        ~Copies() {
            std::error_code error;
            if (!folder.empty()) fs::remove_all(folder, error);
        }
    };
    static const Copies copies;
    return copies.command;
}

// Whether the plain user can run the host here (setpriv installed).
bool PlainUserRunsTheHost() {
    const std::string command = AsPlainUser() + HostWithPlugin() + " --info >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A folder of the test's own that the plain user may write in.
void GiveToPlainUser(const std::string& folder) {
    fs::create_directories(folder);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    }
}

// `text` as the only contents of a file of `mode`, owned by `owner` (when root).
void MakeFile(const std::string& path, const std::string& text, uid_t owner, unsigned mode) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    }
    fs::permissions(path, fs::perms(mode));
}

// Everything a command writes to its standard output, bytes as they come; its standard
// error goes where the command says.
int RunForOutput(const std::string& command, std::string* bytes) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    bytes->clear();
    char buffer[1 << 14];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes->append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(HostTool, PrintsWhatAHostSees) {
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --info", &out), 0) << out;
    for (const char* expected : {"Name:        Orlune Test Gain", "Vendor:      Orlune", "Unique ID:   'OtGn'",
                                 "Programs:    3", "Parameters:  2", "Gain", "dB", "Invert", "off", "Unity", "Half",
                                 "Empty", "Version:     10203"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    // Only Orlune names its kernels' instruction tier.
    EXPECT_EQ(out.find("Kernels:"), std::string::npos) << out;
}

TEST_F(HostTool, RendersAWavThroughTheGainInEveryProcessingForm) {
    std::string error;
    AudioBuffer input = Sine(2, 44100, 10000, 440.0, 0.5f);
    ASSERT_TRUE(WriteWav(Path("in.wav"), input, &error)) << error;
    for (const char* form : {"--vary-blocks --seed 7", "--accumulate", "--block 100 --double --vary-blocks"}) {
        std::string out;
        // Gain -60 + 0.75 * 72 = -6 dB; inverted.
        ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " -i " + Path("in.wav") + " -o " + Path("out.wav") +
                          " --tail 0 --set Gain=0.75 --set 1=1 " + form,
                      &out),
                  0)
            << out;
        EXPECT_NE(out.find("Wrote " + Path("out.wav")), std::string::npos) << out;
        EXPECT_NE(out.find("Real-time factor"), std::string::npos);
        AudioBuffer output;
        ASSERT_TRUE(ReadWav(Path("out.wav"), &output, &error)) << error;
        ASSERT_EQ(output.Frames(), input.Frames());
        ASSERT_EQ(output.sampleRate, 44100);
        const float g = static_cast<float>(-std::pow(10.0, -6.0 / 20.0));
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < input.Frames(); k += 97) {
                ASSERT_NEAR(output.channels[c][k], g * input.channels[c][k], 1e-6f) << form << " frame " << k;
            }
        }
    }
}

TEST_F(HostTool, SavesAndLoadsStateAndChunks) {
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --program Half --set Invert=1 --save-state " +
                      Path("state.txt") + " --save-chunk " + Path("bank.bin"),
                  &out),
              0)
        << out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("state.txt") + " --info", &out), 0);
    EXPECT_NE(out.find("-6.0"), std::string::npos) << out;
    EXPECT_NE(out.find(" on "), std::string::npos) << out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("bank.bin") + " --info", &out), 0);
    EXPECT_NE(out.find("Half"), std::string::npos) << out;
    // Garbage files are refused, never a crash.
    std::ofstream(Path("junk.bin")) << "junk junk junk";
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("junk.bin")), 0);
    EXPECT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("junk.bin") + " --info", &out), 1);
    EXPECT_NE(out.find("no \"orlune-host-chunk 1\" header line; refused"), std::string::npos) << out;
    // The plug-in's own chunk without the tool's header line is read only when asked for.
    {
        std::ifstream in(Path("bank.bin"), std::ios::binary);
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header.rfind("orlune-host-chunk 1 bank ", 0), 0u) << header;
        std::ofstream(Path("bare.bin"), std::ios::binary) << in.rdbuf();
    }
    EXPECT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("bare.bin") + " --info"), 1);
    EXPECT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("bare.bin") + " --legacy-chunk --info"), 0);
}

// A state file loads whole or not at all: the first five lines that cannot be taken are
// reported with their numbers and what is wrong, the rest counted, and the exit is 1.
TEST_F(HostTool, ReportsTheStateLinesItCannotTake) {
    std::ofstream(Path("state.txt")) << "orlune-host-state 1\nprogram 1\nparam 0 1e999\nparam 999 0.5\njunk\n"
                                        "param 1 1 1\nprogram 3\nparam 1 1\nparam 0 7\n";
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("state.txt") + " --info", &out), 1);
    for (const char* expected :
         {"state.txt:3: param 0 1e999: value 1e999 out of range (0 to 1)",
          "state.txt:4: param 999 0.5: unknown parameter index 999 (0 to 1)", "state.txt:5: junk: bad syntax",
          "state.txt:6: param 1 1 1: bad syntax", "state.txt:7: program 3: program 3 out of range (0 to 2)",
          "6 lines cannot be taken (1 more not shown); nothing loaded"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    for (const char* unreported : {":2:", ":8:", ":9:", "Parameter list"}) {
        EXPECT_EQ(out.find(unreported), std::string::npos) << unreported << "\n" << out;
    }
}

// A state file of random bytes behind its header line is refused in a message a terminal
// can show: a few of its lines, escaped and cut short, then how many more there are.
TEST_F(HostTool, RefusesABinaryStateFileInAShortPrintableMessage) {
    std::mt19937 random(9);
    std::string bytes(3'000'000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::ofstream(Path("binary.state"), std::ios::binary) << "orlune-host-state 1\n" << bytes;
    int lines = 0;  // the lines behind the header that are not blank, all of them bad
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        lines += bytes.find_first_not_of(" \t\r", start) < end;
        start = end + 1;
    }
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("binary.state") + " --info", &out), 1);
    EXPECT_LE(out.size(), 4096u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }))
        << out;
    EXPECT_NE(out.find("binary.state:2: "), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(lines) + " lines cannot be taken (" + std::to_string(lines - 5) +
                       " more not shown); nothing loaded"),
              std::string::npos)
        << lines << "\n" << out;
    EXPECT_EQ(out.find("Parameter list"), std::string::npos);
}

// Every path the host cannot read or write ends the run within seconds, with exit 1 and
// a line naming the path and the problem: a folder, a device that never ends, a file
// whose reads fail (/proc/self/mem, even for root), a state or chunk file over 64 MiB (one
// of exactly 64 MiB is read, and refused for what it holds), an output that is a pipe
// nothing reads (which would wait for a reader for ever) or a socket, a missing folder.
TEST_F(HostTool, RefusesAPathItCannotUseWithinSeconds) {
    const std::string folder = dir.string(), missing = Path("no-such-folder") + "/file";
    struct Case {
        std::string arguments, message;
    };
    std::vector<Case> cases;
    // Sparse: it takes no room on the disk.
    std::ofstream(Path("large.bin")).close();
    fs::resize_file(Path("large.bin"), (64u << 20) + 1);
    std::ofstream(Path("exact.bin")).close();
    fs::resize_file(Path("exact.bin"), 64u << 20);
    for (const char* read : {"--load-chunk", "--load-state"}) {
        cases.push_back({std::string(read) + " " + Path("large.bin"), Path("large.bin") + ": larger than 64 MiB; refused"});
    }
    cases.push_back({"--load-state " + Path("exact.bin"), Path("exact.bin") + ": not a state file"});
    cases.push_back({"--load-chunk " + Path("exact.bin"), Path("exact.bin") + ": no \"orlune-host-chunk 1\" header line"});
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    for (const std::string& read : {std::string("--load-chunk"), std::string("--load-state"), "-o " + Path("out.wav") + " -i"}) {
        for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
                 {folder, folder + ": a folder, not a file"},
                 {"/dev/zero", "/dev/zero: a character device, not a file"},
                 {"/proc/self/mem", "cannot read /proc/self/mem: Input/output error"}}) {
            cases.push_back({read + " " + path, message});
        }
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(Path("socket").size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, Path("socket").c_str());
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const char* write : {"-o", "--save-state", "--save-chunk", "--write-input", "--editor-capture"}) {
        cases.push_back({std::string(write) + " " + folder, folder + ": a folder, not a file"});
        cases.push_back({std::string(write) + " " + missing, "cannot write " + missing + ": no folder"});
        cases.push_back({std::string(write) + " " + Path("pipe"), "cannot write " + Path("pipe") + ": a pipe with no reader"});
        cases.push_back({std::string(write) + " " + Path("socket"), Path("socket") + ": a socket, not a file"});
    }
    cases.push_back({"-o " + Path("exact.bin") + "/out.wav", "cannot write " + Path("exact.bin") + "/out.wav: "});
    for (const auto& c : cases) {
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run("timeout 20 " + std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH + " --seconds 0.1 " +
                          c.arguments,
                      &out, false),
                  1)
            << c.arguments << "\n" << out;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0) << c.arguments;
        EXPECT_NE(out.find("orlune-host: " + c.message), std::string::npos) << c.arguments << "\n" << out;
        EXPECT_LT(out.size(), 400u) << c.arguments;
    }
    close(socket);
}

// An output in a folder where no file can be made is refused at once, before the plug-in
// renders, whichever option names it: a long render is not thrown away at its end. /sys
// takes no new file even from root; a folder without write permission stops anyone else.
TEST_F(HostTool, RefusesAnOutputInAReadOnlyFolderBeforeRendering) {
    std::vector<std::string> folders;
    if (fs::is_directory("/sys")) folders.push_back("/sys");
    if (geteuid() != 0) {
        fs::create_directory(Path("ro"));
        fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        folders.push_back(Path("ro"));
    }
    if (folders.empty()) GTEST_SKIP() << "no folder here refuses a new file";
    for (const std::string& folder : folders) {
        const std::string refused = folder + "/orlune-new";
        for (const std::string write : {"-o", "--save-state", "--save-chunk", "--write-input", "--editor-capture"}) {
            const std::string arguments = write + " " + refused + (write == "-o" ? "" : " -o " + Path("out.wav"));
            std::string out;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Run("timeout 60 " + std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH +
                              " --seconds 600 " + arguments,
                          &out, false),
                      1)
                << arguments << "\n" << out;
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0) << arguments;
            EXPECT_NE(out.find("orlune-host: cannot write " + refused + ": "), std::string::npos) << arguments << "\n" << out;
            EXPECT_FALSE(fs::exists(Path("out.wav"))) << arguments;
        }
    }
}

// A write that fails part way (past a file size limit here, as on a full disk: the
// samples of a WAV file, a state, a chunk) leaves the file it would have replaced as it
// was, with nothing left beside it; the host says so and exits 1.
TEST_F(HostTool, AFailedWriteLeavesTheOldFileAsItWas) {
    const struct {
        const char* option;
        rlim_t limit;  // bytes: below what the option writes
    } cases[] = {{"-o", 16384}, {"--write-input", 16384}, {"--save-state", 32}, {"--save-chunk", 32}};
    const std::string old = Path("old");
    for (const auto& c : cases) {
        std::ofstream(old) << "the old contents\n";
        std::string out;
        int status = 0;
        {
            const orlune::test::FileSizeLimit limit(c.limit);
            status = Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --seconds 0.5 " + c.option + " " + old, &out);
        }
        EXPECT_EQ(status, 1) << c.option << "\n" << out;
        EXPECT_NE(out.find("orlune-host: cannot write " + old + ": "), std::string::npos) << c.option << "\n" << out;
        EXPECT_EQ(ReadText(old), "the old contents\n") << c.option;
        EXPECT_EQ(Files(), std::vector<std::string>{"old"}) << c.option;
    }
}

// A file written takes the old one's place: its permission bits stay, a new file gets the
// mode the umask leaves, and a symbolic link given as the output is kept, its target
// (read from the link's folder) replaced, or made when the link dangles.
TEST_F(HostTool, ReplacesAnOutputKeepingItsModeAndLinks) {
    const mode_t mask = umask(0);
    umask(mask);
    std::ofstream(Path("kept.txt")) << "old";
    std::ofstream(Path("target.txt")) << "old";
    fs::permissions(Path("kept.txt"), fs::perms(0640));
    fs::permissions(Path("target.txt"), fs::perms(0600));
    fs::create_symlink("target.txt", Path("link.txt"));
    fs::create_symlink("later.txt", Path("dangling.txt"));
    for (const char* name : {"kept.txt", "new.txt", "link.txt", "dangling.txt"}) {
        std::string out;
        ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --save-state " + Path(name), &out), 0) << name << "\n" << out;
    }
    const std::string state = ReadText(Path("new.txt"));
    ASSERT_EQ(state.rfind("orlune-host-state 1\n", 0), 0u) << state;
    const struct {
        const char* name;
        unsigned mode;
    } files[] = {{"kept.txt", 0640}, {"new.txt", 0666 & ~mask}, {"target.txt", 0600}, {"later.txt", 0666 & ~mask}};
    for (const auto& f : files) {
        EXPECT_EQ(ReadText(Path(f.name)), state) << f.name;
        EXPECT_EQ(static_cast<unsigned>(fs::status(Path(f.name)).permissions()), f.mode) << f.name;
    }
    EXPECT_EQ(fs::read_symlink(Path("link.txt")), "target.txt");
    EXPECT_EQ(fs::read_symlink(Path("dangling.txt")), "later.txt");
    EXPECT_EQ(Files(), (std::vector<std::string>{"dangling.txt", "kept.txt", "later.txt", "link.txt", "new.txt",
                                                 "target.txt"}));
}

// An existing file is replaced only where the user could write it in place, and one that
// is not is refused before anything is rendered, whichever option names it: a file the
// user made read-only, root's file in the user's folder, another user's file (writable by
// all) in a sticky folder as /tmp, which the rename could not replace. What the user owns
// there is replaced, and root replaces any of them, which keep their owner and mode. What
// counts is the identity files are opened with, the effective one: a host whose real user
// is root but effective user is not (as a set-user-ID program leaves it) replaces no more
// than that user may.
TEST_F(HostTool, ReplacesOnlyWhatTheUserCouldWrite) {
    const bool root = geteuid() == 0;
    if (!PlainUserRunsTheHost()) GTEST_SKIP() << "the host cannot be run as nobody here";
    const uid_t user = PlainUser();
    GiveToPlainUser(Path("user"));
    fs::create_directory(Path("sticky"));
    fs::permissions(Path("sticky"), fs::perms(01777));
    enum class By { kUser, kRoot, kRealRootEffectiveUser };
    const struct {
        const char* file;
        bool userOwns;  // else root's
        unsigned mode;
        By by;
        const char* refusal;  // null: replaced
    } cases[] = {
        {"user/protected.wav", true, 0444, By::kUser, "Permission denied"},
        {"user/roots.wav", false, 0644, By::kUser, "Permission denied"},
        {"sticky/roots.wav", false, 0666, By::kUser,
         "another user's file in a sticky folder (as /tmp), which only its owner may replace"},
        {"sticky/roots-protected.wav", false, 0644, By::kUser, "Permission denied"},
        {"user/mine.wav", true, 0644, By::kUser, nullptr},
        {"sticky/mine.wav", true, 0600, By::kUser, nullptr},
        {"user/protected.wav", true, 0444, By::kRoot, nullptr},
        {"sticky/users.wav", true, 0644, By::kRoot, nullptr},
        {"user/roots.wav", false, 0644, By::kRealRootEffectiveUser, "Permission denied"},
        {"user/mine.wav", true, 0644, By::kRealRootEffectiveUser, nullptr},
    };
    const std::string mixedIds = "setpriv --ruid=0 --euid=" + std::to_string(kNobody) + " --regid=" +
                                 std::to_string(kNobody) + " --clear-groups ";
#ifdef __SANITIZE_ADDRESS__
    // The leak check at the end of a sanitizer build's host must inspect the process,
    // which the system allows no one where its ids differ: that run ends in failure.
    constexpr bool kMixedIdsEndInFailure = true;
#else
    constexpr bool kMixedIdsEndInFailure = false;
#endif
    const std::string old = "the old take\n", fresh = Path("user/fresh.wav");
    for (const auto& c : cases) {
        if (!root && (!c.userOwns || c.by != By::kUser)) continue;  // needs a second user
        const std::string path = Path(c.file);
        const uid_t owner = c.userOwns ? user : 0;
        const std::string as = c.by == By::kRoot ? "" : c.by == By::kUser ? AsPlainUser() : mixedIds;
        for (const std::string& options : {"-o " + path, "--save-state " + path + " -o " + fresh}) {
            const std::string label = as + options;
            MakeFile(path, old, owner, c.mode);
            fs::remove(fresh);
            std::string out;
            const int status = Run(as + HostWithPlugin() + " --seconds 1 " + options, &out, false);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << label;
            EXPECT_EQ(st.st_uid, owner) << label;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << label;
            const auto beside = Files(fs::path(path).parent_path());
            EXPECT_TRUE(std::none_of(beside.begin(), beside.end(), [](const std::string& n) { return n[0] == '.'; }))
                << label << ": a new file left beside";
            if (c.refusal != nullptr) {
                EXPECT_EQ(status, 1) << label << "\n" << out;
                EXPECT_NE(out.find("orlune-host: cannot write " + path + ": " + c.refusal), std::string::npos)
                    << label << "\n" << out;
                EXPECT_EQ(ReadText(path), old) << label;
                EXPECT_FALSE(fs::exists(fresh)) << label << ": refused only after rendering";
            } else {
                if (!kMixedIdsEndInFailure || c.by != By::kRealRootEffectiveUser) {
                    EXPECT_EQ(status, 0) << label << "\n" << out;
                }
                EXPECT_NE(ReadText(path), old) << label;
            }
        }
    }
}

// A symbolic link given as the output has its target replaced by a new file made beside
// the target, not beside the link: the target's folder may be on another file system
// (which no rename crosses), or be the only one of the two the user may write in.
TEST_F(HostTool, MakesTheNewFileBesideALinksTarget) {
    struct Case {
        std::string label;
        fs::path links, targets;
        bool byPlainUser;
    };
    std::vector<Case> cases;
    const fs::path elsewhere = fs::path("/dev/shm") / ("orlune-host-test-" + std::to_string(getpid()));
    struct stat here {}, there {};
    if (stat(dir.c_str(), &here) == 0 && stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev &&
        access("/dev/shm", W_OK) == 0) {
        fs::create_directory(Path("here"));
        fs::create_directory(elsewhere);
        cases.push_back({"another file system", Path("here"), elsewhere, false});
    }
    if (PlainUserRunsTheHost()) {
        GiveToPlainUser(Path("targets"));
        fs::create_directory(Path("links"));  // root's, or read-only once the link is in
        cases.push_back({"a folder the user may not write", Path("links"), Path("targets"), true});
    }
    if (cases.empty()) GTEST_SKIP() << "no second file system, and the host cannot be run as nobody";
    for (const auto& c : cases) {
        const std::string link = (c.links / "take.txt").string(), target = (c.targets / "take.txt").string();
        MakeFile(target, "the old take\n", PlainUser(), 0644);
        fs::create_symlink(target, link);
        if (geteuid() != 0) fs::permissions(c.links, fs::perms(0555));
        std::string out;
        EXPECT_EQ(Run((c.byPlainUser ? AsPlainUser() : "") + HostWithPlugin() +
                          " --save-state " + link,
                      &out, false),
                  0)
            << c.label << "\n" << out;
        EXPECT_EQ(ReadText(target).rfind("orlune-host-state 1\n", 0), 0u) << c.label;
        EXPECT_EQ(fs::read_symlink(link), target) << c.label;
        EXPECT_EQ(Files(c.links), std::vector<std::string>{"take.txt"}) << c.label;
        EXPECT_EQ(Files(c.targets), std::vector<std::string>{"take.txt"}) << c.label;
        fs::permissions(c.links, fs::perms(0755));
    }
    fs::remove_all(elsewhere);
}

// Another user's symbolic link in a sticky folder writable by all (as /tmp) could aim a
// write at any file: it is not followed, for root neither, unless that user owns the
// folder, and the file it names stays as it was. The link's owner follows it.
TEST_F(HostTool, FollowsNoOtherUsersLinkInAStickyFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
    if (!PlainUserRunsTheHost()) GTEST_SKIP() << "the host cannot be run as nobody here";
    const std::string target = Path("target/kept.txt");
    GiveToPlainUser(Path("target"));
    for (const StickyCase& c : kStickyCases) {
        const std::string label = Describe(c);
        StickyFolder(c.folderOwner);
        const std::string link = Path("sticky/take.txt");
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
        MakeFile(target, "the old take\n", kNobody, 0644);
        std::string out;
        const int status = Run((c.byPlainUser ? AsPlainUser() : "") + HostWithPlugin() +
                                   " --save-state " + link,
                               &out, false);
        EXPECT_EQ(fs::read_symlink(link), target) << label;
        if (c.allowed) {
            EXPECT_EQ(status, 0) << label << "\n" << out;
            EXPECT_EQ(ReadText(target).rfind("orlune-host-state 1\n", 0), 0u) << label;
        } else {
            EXPECT_EQ(status, 1) << label << "\n" << out;
            EXPECT_NE(out.find("orlune-host: cannot write " + link +
                               ": another user's symbolic link in a sticky folder (as /tmp), which is not followed"),
                      std::string::npos)
                << label << "\n" << out;
            EXPECT_EQ(ReadText(target), "the old take\n") << label;
        }
    }
}

// A signal that ends the host while it writes a file (each that a user or the system
// sends a command: a closed terminal, Ctrl-C, Ctrl-\, kill, a reader gone, timers, a CPU
// time limit) leaves the old file as it was and nothing beside it, and the host ends as the
// signal says; a hangup ignored (nohup) stays ignored and the write completes. The host is
// stopped the moment its new file appears (after its checks, which load the state file
// last), the signal sent and the host let go.
TEST_F(HostTool, ASignalWhileWritingLeavesTheOldFileAndNothingBeside) {
    const fs::path work = dir / "work";
    fs::create_directory(work);
    const std::string take = (work / "take.wav").string(), state = (work / "state.txt").string();
    std::ofstream(state) << "orlune-host-state 1\nprogram 0\n";
    const struct {
        int signal;
        bool ignored;
    } cases[] = {{SIGHUP, false},  {SIGINT, false},  {SIGQUIT, false}, {SIGTERM, false}, {SIGPIPE, false},
                 {SIGALRM, false}, {SIGUSR1, false}, {SIGUSR2, false}, {SIGXCPU, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        const std::string label = std::string(strsignal(c.signal)) + (c.ignored ? " (ignored)" : "");
        bool caught = false;
        // A longer render, and so a longer write, should the host outrun the test.
        for (int seconds = 10; !caught && seconds <= 160; seconds *= 4) {
            std::ofstream(take) << "the old take\n";
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, work.c_str(), IN_OPEN | IN_CREATE), 0);
            std::vector<std::string> arguments = {ORLUNE_HOST_PATH, ORLUNE_TEST_GAIN_PATH, "--load-state", state,
                                                  "--seconds", std::to_string(seconds), "--tail", "0", "-o", take};
            std::vector<char*> argv;
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            const std::string log = Path("log.txt");
            const pid_t host = fork();
            ASSERT_GE(host, 0);
            if (host == 0) {
                const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
                for (const auto& other : cases) signal(other.signal, SIG_DFL);
                signal(SIGHUP, c.ignored ? SIG_IGN : SIG_DFL);
                const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would leave a core file
                setrlimit(RLIMIT_CORE, &noCore);
                execv(argv[0], argv.data());
                _exit(127);
            }
            // The state file opened, then the new file made: stop the host there.
            bool loaded = false, stopped = false;
            alignas(inotify_event) char events[4096];
            pollfd poll{watch, POLLIN, 0};
            while (!stopped && ::poll(&poll, 1, 30000) == 1) {
                const ssize_t got = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got && !stopped;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    const std::string name = e->len > 0 ? e->name : "";
                    loaded = loaded || ((e->mask & IN_OPEN) && name == "state.txt");
                    if (loaded && (e->mask & IN_CREATE) && name.rfind(".take.wav.", 0) == 0) {
                        kill(host, SIGSTOP);
                        stopped = true;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            close(watch);
            int status = 0;
            ASSERT_EQ(waitpid(host, &status, WUNTRACED), host) << label;
            ASSERT_TRUE(stopped) << label << ": no new file beside the output\n" << ReadText(log);
            const auto names = Files(work);
            caught = WIFSTOPPED(status) && std::any_of(names.begin(), names.end(), [](const std::string& name) {
                         return name.rfind(".take.wav.", 0) == 0;  // the new file still there
                     });
            if (!WIFSTOPPED(status)) continue;
            kill(host, c.signal);
            kill(host, SIGCONT);
            ASSERT_EQ(waitpid(host, &status, 0), host) << label;
            if (!caught) continue;
            EXPECT_EQ(Files(work), (std::vector<std::string>{"state.txt", "take.wav"})) << label;
            if (c.ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << "\n" << ReadText(log);
                AudioBuffer written;
                std::string error;
                EXPECT_TRUE(ReadWav(take, &written, &error)) << label << ": " << error;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << label << "\n" << ReadText(log);
                EXPECT_EQ(ReadText(take), "the old take\n") << label;
            }
        }
        EXPECT_TRUE(caught) << label << ": the host always finished writing before it was stopped";
    }
}

// A character device or a pipe that something reads is written in place, with no new
// file beside it: /dev/null takes a render and keeps nothing (a way to time a render or
// try a state file), a pipe's reader gets the whole file, and -o /dev/stdout into a pipe
// gets the file alone, the host's messages going to the standard error. A device whose
// writes fail (/dev/full) is reported. Run as root, the devices are nodes of the test's
// own, so that a host that replaced them would harm nothing else.
TEST_F(HostTool, WritesADeviceOrAPipeInPlace) {
    const std::string gain = std::string(ORLUNE_TEST_GAIN_PATH) + " --seconds 0.5 ";
    const std::string host = std::string(ORLUNE_HOST_PATH) + " " + gain;
    const std::string reference = Path("reference.wav"), state = Path("state.txt");
    ASSERT_EQ(Run(gain + "--set Gain=0.5 -o " + reference + " --save-state " + state), 0);
    std::string null = "/dev/null", full = "/dev/full";
    if (geteuid() == 0 && mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
        mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        const int usable = open(Path("null").c_str(), O_WRONLY);  // not on a file system mounted nodev
        if (usable >= 0) null = Path("null"), full = Path("full");
        if (usable >= 0) close(usable);
    }
    const std::vector<std::string> before = Files();
    auto isDevice = [](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    };
    std::string out;
    EXPECT_EQ(Run(gain + "-o " + null + " --save-state " + null, &out), 0) << out;
    EXPECT_NE(out.find("Wrote " + null), std::string::npos) << out;
    EXPECT_EQ(Run(gain + "-o " + full, &out), 1) << out;
    EXPECT_NE(out.find("orlune-host: cannot write " + full + ": No space left on device"), std::string::npos) << out;
    EXPECT_TRUE(isDevice(null) && isDevice(full));

    // A reader that is there before the host starts, and reads to the end of the file: the
    // first time no writer has the pipe open, it leaves, as a command reading it would.
    const std::string pipe = Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string piped;
    std::thread drain([&] {
        pollfd poll{reader, POLLIN, 0};
        char buffer[1 << 14];
        while (::poll(&poll, 1, 20000) == 1) {
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN)) break;
            if (got > 0) piped.append(buffer, static_cast<size_t>(got));
        }
        close(reader);
    });
    const int status = Run(gain + "--set Gain=0.5 -o " + pipe, &out);
    drain.join();
    EXPECT_EQ(status, 0) << out;

    std::string stdoutWav, stdoutState;
    EXPECT_EQ(RunForOutput(host + "--set Gain=0.5 -o /dev/stdout 2>" + Path("messages.txt"), &stdoutWav), 0);
    EXPECT_NE(ReadText(Path("messages.txt")).find("Wrote /dev/stdout"), std::string::npos);
    EXPECT_EQ(RunForOutput(host + "--set Gain=0.5 --info --save-state /dev/stdout 2>/dev/null", &stdoutState), 0);
    EXPECT_EQ(stdoutState, ReadText(state));

    AudioBuffer expected;
    std::string error;
    ASSERT_TRUE(ReadWav(reference, &expected, &error)) << error;
    for (const auto& [label, bytes] : {std::pair<const char*, const std::string&>{"a pipe", piped},
                                       std::pair<const char*, const std::string&>{"/dev/stdout", stdoutWav}}) {
        std::ofstream(Path("received.wav"), std::ios::binary) << bytes;
        AudioBuffer received;
        ASSERT_TRUE(ReadWav(Path("received.wav"), &received, &error)) << label << ": " << error;
        EXPECT_EQ(received.channels, expected.channels) << label;
        fs::remove(Path("received.wav"));
    }
    std::vector<std::string> after = before;
    after.insert(after.end(), {"messages.txt", "pipe"});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Files(), after);
}

// A path naming one of the host's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// a link to one) is written through that descriptor as it stands, as a shell's redirection
// is: appended to a log opened to append, between the lines a group writes around it, into
// a pipe or a file that the plain user could not open by name (root's shell opened them).
// The file stays the one the shell opened (nothing renamed over it, nothing left beside it)
// and the host's messages go to the standard error. A state read from /dev/stdin is read
// from where the shell left it, past a note line read before. A descriptor that is closed,
// or not open for the use, is refused.
TEST_F(HostTool, WritesItsOwnDescriptorsAsAShellRedirectionDoes) {
    const bool plainUser = PlainUserRunsTheHost();
    const std::string host = HostWithPlugin();
    const std::string save = host + " --seconds 0.1 --tail 0 --set Gain=0.5 -o /dev/null --save-state ";
    ASSERT_EQ(Run(save + Path("state.txt"), nullptr, false), 0);
    const std::string state = ReadText(Path("state.txt"));
    ASSERT_EQ(state.rfind("orlune-host-state 1\n", 0), 0u) << state;
    // A folder the plain user may not write in (as root: not even look into), holding a
    // file the shell opens for the host, and a noted state for it to read.
    const std::string closed = Path("closed"), log = closed + "/log.txt", noted = closed + "/noted.txt";
    fs::create_directory(closed);
    std::ofstream(noted) << "# a note\n" << state;
    fs::create_symlink("/dev/stdout", Path("stdout-link"));
    const std::string load = host + " --load-state /dev/stdin --save-state /dev/stdout";
    const std::string user = AsPlainUser();
    const struct {
        std::string command;  // appends to the log, or writes it anew
        bool byPlainUser;
        std::string expected;  // the log's contents after the earlier line, or the refusal
        bool refused;
    } cases[] = {
        {save + "/dev/stdout >> " + log, false, state, false},
        {"{ echo '# take 1'; " + save + "/dev/stdout; echo '# take 2'; } > " + log, false,
         "# take 1\n" + state + "# take 2\n", false},
        {save + "/dev/fd/3 3>> " + log, false, state, false},
        {save + "/proc/self/fd/1 >> " + log, false, state, false},
        {save + Path("stdout-link") + " >> " + log, false, state, false},
        {user + save + "/dev/stdout >> " + log, true, state, false},
        {user + save + "/dev/stdout | cat >> " + log, true, state, false},
        {"{ read -r note; " + user + load + "; } < " + noted + " >> " + log, true, state, false},
        {user + save + "/dev/fd/3 3< " + log, true, "cannot write /dev/fd/3: descriptor 3 is not open for writing",
         true},
        {user + host + " --load-state /dev/fd/3 --info 3>> " + log, true,
         "cannot read /dev/fd/3: descriptor 3 is not open for reading", true},
        {save + "/dev/fd/9 9>&-", false, "cannot write /dev/fd/9: Bad file descriptor", true},
    };
    const std::string earlier = "an earlier line\n";
    for (const auto& c : cases) {
        if (c.byPlainUser && !plainUser) continue;
        std::ofstream(log) << earlier;
        fs::permissions(closed, fs::perms(geteuid() == 0 ? 0700 : 0555));
        struct stat before {}, after {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        std::string out;
        // The group's standard error is the test's, wherever the command sends its output.
        EXPECT_EQ(Run("{ " + c.command + "; }", &out, false), c.refused ? 1 : 0) << c.command << "\n" << out;
        const bool anew = c.command.find("} > ") != std::string::npos;
        EXPECT_EQ(ReadText(log), (anew ? "" : earlier) + (c.refused ? "" : c.expected)) << c.command << "\n" << out;
        if (c.refused) {
            EXPECT_NE(out.find("orlune-host: " + c.expected), std::string::npos) << c.command << "\n" << out;
        }
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.command;
        fs::permissions(closed, fs::perms(0755));
        EXPECT_EQ(Files(closed), (std::vector<std::string>{"log.txt", "noted.txt"})) << c.command;
    }
}

// With the standard output or error closed (`>&-`, `2>&-`), every output lands where it
// was named and nothing else lands in it: neither a descriptor the host duplicates nor a
// file or pipe it opens takes the closed one's number, to be taken for the standard output
// or error and have messages or another output written into it. A path naming the closed
// descriptor is refused with exit 1, however the outputs before it were opened.
TEST_F(HostTool, WritesEachOutputWhereNamedWithAStandardDescriptorClosed) {
    const std::string host =
        std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH + " --seconds 0.1 --tail 0 --set Gain=0.5 ";
    const std::string wav = Path("reference.wav"), state = Path("reference.txt");
    ASSERT_EQ(Run(host + "-o " + wav + " --save-state " + state, nullptr, false), 0);
    const std::string fifo = Path("take.fifo"), got = Path("got");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        std::string options;
        std::string expected;  // the file `got` (or the pipe's reader) gets; empty: refused
        std::string refusal;   // the message of a refusal, when the standard error is open
    } cases[] = {
        {"-o /dev/fd/3 3>" + got + " >&-", ReadText(wav), ""},
        {"--save-state /dev/fd/3 3>" + got + " >&-", ReadText(state), ""},
        {"-o " + fifo + " >&-", ReadText(wav), ""},
        {"-o /dev/stdout >" + got + " 2>&-", ReadText(wav), ""},
        {"-o /dev/null --save-state /dev/stdout >&-", "",
         "cannot write /dev/stdout: descriptor 1 (the standard output) was closed when the host started"},
        {"-o /dev/null --save-state /dev/fd/1 >&-", "",
         "cannot write /dev/fd/1: descriptor 1 (the standard output) was closed when the host started"},
        {"-o /dev/null --save-state /proc/self/fd/2 2>&-", "", ""},
    };
    for (const auto& c : cases) {
        fs::remove(got);
        // The pipe's reader is there before the host starts; the file fits in its buffer.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string out;
        const int status = Run("{ timeout 20 " + host + c.options + "; }", &out, false);
        std::string piped;
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<size_t>(n));
        close(reader);
        const std::string received = c.options.find(fifo) != std::string::npos ? piped : ReadText(got);
        EXPECT_EQ(status, c.expected.empty() ? 1 : 0) << c.options << "\n" << out;
        EXPECT_TRUE(received == c.expected) << c.options << ": " << received.size() << " bytes, expected "
                                             << c.expected.size() << "\n" << out;
        EXPECT_EQ(out.find("RIFF"), std::string::npos) << c.options;
        if (!c.refusal.empty()) {
            EXPECT_NE(out.find("orlune-host: " + c.refusal), std::string::npos) << c.options << "\n" << out;
        }
    }
}

// An output into the file or pipe the standard output goes to takes it alone (the
// messages go to the standard error), but one into another file or pipe leaves the messages
// in the standard output: a file beside it in one folder (the same device, another file),
// or another pipe (every pipe is on one device).
TEST_F(HostTool, LeavesItsMessagesInTheStandardOutputBesideAnotherFileOrPipe) {
    const std::string host =
        std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH + " --seconds 0.1 --tail 0 --set Gain=0.5 ";
    const std::string wav = Path("reference.wav"), take = Path("take.wav"), log = Path("log.txt");
    ASSERT_EQ(Run(host + "-o " + wav, nullptr, false), 0);
    const std::string commands[] = {
        host + "-o /dev/fd/3 3>" + take + " >" + log,
        "{ " + host + "-o /dev/fd/3 3>&1 >&4 | cat >" + take + "; } 4>&1 | cat >" + log,
    };
    for (const auto& command : commands) {
        fs::remove(take);
        fs::remove(log);
        std::string out;
        EXPECT_EQ(Run("{ " + command + "; }", &out, false), 0) << command << "\n" << out;
        EXPECT_TRUE(ReadText(take) == ReadText(wav)) << command;
        EXPECT_NE(ReadText(log).find("Wrote /dev/fd/3\n"), std::string::npos) << command << "\n" << ReadText(log);
        EXPECT_EQ(out, "") << command;
    }
}

// Two renders of the same thing are the same file, byte for byte, whenever they are made
// (here in two different seconds).
TEST_F(HostTool, RendersTheSameBytesOnEveryRun) {
    const std::string render = std::string(ORLUNE_TEST_GAIN_PATH) + " --seconds 0.1 --tail 0 -o ";
    ASSERT_EQ(Run(render + Path("first.wav")), 0);
    const std::time_t first = std::time(nullptr);
    while (std::time(nullptr) == first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Run(render + Path("second.wav")), 0);
    EXPECT_TRUE(ReadText(Path("first.wav")) == ReadText(Path("second.wav")));
}

// Audio, a chunk or a picture is not written to a terminal, which it would garble (or
// switch to another mode), however the terminal is named; a state, which is text, is.
TEST_F(HostTool, WritesOnlyTextToATerminal) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) GTEST_SKIP() << "no terminals here";
    const std::string name = ptsname(terminal);
    // Held open, so that what the host wrote can be read after it ended.
    const int held = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string gain =
        "timeout 20 " + std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_TEST_GAIN_PATH + " --seconds 0.1 --tail 0 ";
    const struct {
        std::string options;
        const char* what;  // refused: what is not written; null: written
    } cases[] = {
        {"-o /dev/stdout", "audio"},        {"-o " + name, "audio"},
        {"--write-input /dev/stdout", "audio"}, {"--save-chunk /dev/stdout", "a chunk"},
        {"--editor-capture /dev/stdout", "a picture"}, {"--save-state /dev/stdout", nullptr},
    };
    for (const auto& c : cases) {
        // What the terminal shows, read as it comes: a terminal takes only a little unread.
        std::string shown;
        std::atomic<bool> ended{false};
        std::thread show([&] {
            char buffer[4096];
            pollfd poll{terminal, POLLIN, 0};
            while (::poll(&poll, 1, 20) >= 0 && !(ended && (poll.revents & POLLIN) == 0)) {
                const ssize_t got = (poll.revents & POLLIN) != 0 ? read(terminal, buffer, sizeof buffer) : 0;
                if (got > 0) shown.append(buffer, static_cast<size_t>(got));
            }
        });
        std::string out;
        const int status = Run("{ " + gain + c.options + " > " + name + "; }", &out, false);
        ended = true;
        show.join();
        EXPECT_EQ(status, c.what ? 1 : 0) << c.options << "\n" << out;
        if (c.what != nullptr) {
            const std::string path = c.options.substr(c.options.find(' ') + 1);
            EXPECT_NE(out.find("orlune-host: cannot write " + path + ": not writing " + c.what + " to a terminal"),
                      std::string::npos)
                << c.options << "\n" << out;
            EXPECT_EQ(shown.size(), 0u) << c.options;
        } else {
            EXPECT_EQ(shown.rfind("orlune-host-state 1\r\n", 0), 0u) << c.options << "\n" << shown;
        }
    }
    close(held);
    close(terminal);
}

// Another user's named pipe in a sticky folder writable by all (as /tmp) is not written,
// by root neither, unless that user owns the folder: where the system protects such pipes,
// a shell's `>` into it is refused, for a pipe made where a file was to be hands what is
// written to whoever made it. Its reader gets nothing. Its owner writes it.
TEST_F(HostTool, WritesNoOtherUsersPipeInAStickyFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
    if (!PlainUserRunsTheHost()) GTEST_SKIP() << "the host cannot be run as nobody here";
    for (const StickyCase& c : kStickyCases) {
        const std::string label = Describe(c);
        StickyFolder(c.folderOwner);
        const std::string pipe = Path("sticky/take");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0622), 0);
        ASSERT_EQ(chown(pipe.c_str(), kNobody, kNobody), 0);
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string out;
        const int status =
            Run((c.byPlainUser ? AsPlainUser() : "") + HostWithPlugin() + " --save-state " + pipe, &out, false);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        close(reader);
        if (c.allowed) {
            EXPECT_EQ(status, 0) << label << "\n" << out;
            EXPECT_EQ(got.rfind("orlune-host-state 1\n", 0), 0u) << label << "\n" << got;
        } else {
            EXPECT_EQ(status, 1) << label << "\n" << out;
            EXPECT_NE(out.find("orlune-host: cannot write " + pipe +
                               ": another user's pipe in a sticky folder (as /tmp), which is not written"),
                      std::string::npos)
                << label << "\n" << out;
            EXPECT_EQ(got, "") << label;
        }
    }
}

// A state file's lines and a --set or --program take the same spaces, tabs and line ends:
// a state saved with LF line ends loads as the same state with CRLF ones or with spaces
// and tabs around its fields (its header line too), and --set " Invert = 1 " sets what
// --set Invert=1 does.
TEST_F(HostTool, StateLinesAndOptionsTakeSurroundingSpacesAndLineEnds) {
    const std::string gain = std::string(ORLUNE_TEST_GAIN_PATH) + " ";
    ASSERT_EQ(Run(gain + "--program Half --set Invert=1 --save-state " + Path("saved.txt")), 0);
    const std::string saved = ReadText(Path("saved.txt"));
    ASSERT_NE(saved.find("\nparam 1 1\n"), std::string::npos) << saved;
    std::string crlf, spaced;
    std::istringstream lines(saved);
    for (std::string line; std::getline(lines, line);) {
        crlf += line + "\r\n";
        spaced += " \t" + line + " \t\r\n";
    }
    std::ofstream(Path("crlf.txt"), std::ios::binary) << crlf;
    std::ofstream(Path("spaced.txt"), std::ios::binary) << spaced;
    for (const std::string& arguments :
         {"--load-state " + Path("crlf.txt"), "--load-state " + Path("spaced.txt"),
          std::string("--program ' Half ' --set ' Invert = 1 '"), std::string("--program Half --set \"$(printf 'Invert=1\\r')\""),
          std::string("--program \"$(printf ' \\tHalf \\t')\" --set Invert=1"),
          std::string("--program Half --set \"$(printf ' \\tInvert \\t= \\t1 \\t')\"")}) {
        std::string out;
        fs::remove(Path("again.txt"));
        EXPECT_EQ(Run(gain + arguments + " --save-state " + Path("again.txt"), &out), 0) << arguments << "\n" << out;
        EXPECT_EQ(ReadText(Path("again.txt")), saved) << arguments;
    }
}

// An input without an output would be read for nothing: the command line is refused,
// whether the file exists or not, and nothing else is done.
TEST_F(HostTool, RefusesAnInputWithoutAnOutput) {
    std::string error;
    ASSERT_TRUE(WriteWav(Path("in.wav"), Sine(2, 48000, 4800, 440.0, 0.5f), &error)) << error;
    for (const std::string& input : {Path("in.wav"), Path("missing.wav")}) {
        std::string out;
        EXPECT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " -i " + input + " --save-state " + Path("state.txt"), &out), 2)
            << out;
        EXPECT_NE(out.find("orlune-host: -i " + input + ": an input is rendered only into an output file; give -o"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists(Path("state.txt")));
    }
}

// A refused option says what was wrong and the range it takes, and nothing is rendered.
TEST_F(HostTool, RefusedOptionsSayWhatWasWrongAndTheRange) {
    const struct {
        const char* arguments;
        const char* expected;
    } cases[] = {
        {"-r 0", "-r 0: out of range; the sample rate is 8000 to 768000 Hz"},
        {"-r abc", "-r abc: not a whole number; the sample rate is 8000 to 768000 Hz"},
        {"--rate 44100.5", "--rate 44100.5: not a whole number; the sample rate is 8000 to 768000 Hz"},
        {"-b -5", "-b -5: out of range; the block size is 1 to 65536 frames"},
        {"-b 0", "-b 0: out of range; the block size is 1 to 65536 frames"},
        {"-b 65537", "-b 65537: out of range; the block size is 1 to 65536 frames"},
        {"--seconds -1", "--seconds -1: out of range; the demo signal's length is 0 to 600 seconds"},
        {"--seconds 700", "--seconds 700: out of range; the demo signal's length is 0 to 600 seconds"},
        {"--tail -5", "--tail -5: out of range; the tail is 0 to 600 seconds"},
        {"--tail nan", "--tail nan: not a number; the tail is 0 to 600 seconds"},
        {"--seed -1", "--seed -1: out of range; the seed is 0 to 2147483648"},
        {"--tail", "--tail needs a value"},
        {"--tail 1e999", "--tail 1e999: out of range; the tail is 0 to 600 seconds"},
        {"-r 99999999999999999999", "-r 99999999999999999999: out of range; the sample rate"},
        {"--set Gain", "--set Gain: needs NAME=VALUE"},
        {"--set =1", "--set =1: needs NAME=VALUE"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " -o " + Path("out.wav") + " " + c.arguments, &out), 2)
            << c.arguments;
        EXPECT_NE(out.find(std::string("orlune-host: ") + c.expected), std::string::npos) << c.arguments << "\n" << out;
        EXPECT_FALSE(fs::exists(Path("out.wav"))) << c.arguments;
    }
}

// An input at another rate is resampled: a 1 kHz tone at 44100 Hz rendered at 48000 Hz
// through unity gain comes out a 1 kHz tone at 48000 Hz, as long in seconds. With
// --no-resample its samples are played as they are (8.8 % fast).
TEST_F(HostTool, ResamplesAnInputAtAnotherRate) {
    std::string error, out;
    const AudioBuffer input = Sine(1, 44100, 44100, 1000.0, 0.5f);
    ASSERT_TRUE(WriteWav(Path("in.wav"), input, &error)) << error;
    const std::string common = std::string(ORLUNE_TEST_GAIN_PATH) + " -i " + Path("in.wav") + " -o " + Path("out.wav") +
                               " -r 48000 --tail 0 --set Gain=0.8333333";
    AudioBuffer output;
    ASSERT_EQ(Run(common, &out), 0) << out;
    EXPECT_NE(out.find("Resampling " + Path("in.wav") + " from 44100 Hz to 48000 Hz"), std::string::npos) << out;
    ASSERT_TRUE(ReadWav(Path("out.wav"), &output, &error)) << error;
    ASSERT_EQ(output.sampleRate, 48000);
    ASSERT_EQ(output.Frames(), 48000);
    double worst = 0.0;  // away from the ends, where the tone starts and stops
    for (int k = 1000; k < 47000; ++k) {
        worst = std::max(worst, std::abs(output.channels[0][k] - 0.5 * std::sin(2 * M_PI * 1000.0 * k / 48000)));
    }
    EXPECT_LT(worst, 1e-4);

    ASSERT_EQ(Run(common + " --no-resample", &out), 0) << out;
    EXPECT_NE(out.find("(44100 Hz) at 48000 Hz as it is: 8.8 % faster"), std::string::npos) << out;
    ASSERT_TRUE(ReadWav(Path("out.wav"), &output, &error)) << error;
    ASSERT_EQ(output.Frames(), 44100);
    for (int k = 0; k < 44100; k += 101) ASSERT_NEAR(output.channels[0][k], input.channels[0][k], 1e-6f) << k;
}

// The resampler keeps a tone in the pass band and removes one that would fold back.
TEST(Resample, KeepsThePassBandAndRemovesWhatWouldFoldBack) {
    const struct {
        int from, to;
        double frequency, gain;
    } cases[] = {
        {48000, 44100, 1000.0, 1.0}, {48000, 44100, 18000.0, 1.0}, {44100, 48000, 15000.0, 1.0},
        {44100, 96000, 1000.0, 1.0}, {48000, 44100, 23000.0, 0.0}, {96000, 44100, 30000.0, 0.0},
    };
    for (const auto& c : cases) {
        const AudioBuffer out = Resample(Sine(1, c.from, c.from, c.frequency, 1.0f), c.to);
        ASSERT_EQ(out.sampleRate, c.to);
        ASSERT_EQ(out.Frames(), c.to);
        double error = 0.0;  // the largest difference from the tone times the gain, away from the ends
        for (int k = c.to / 10; k < c.to - c.to / 10; ++k) {
            const double expected = c.gain * std::sin(2 * M_PI * c.frequency * k / c.to);
            error = std::max(error, std::abs(out.channels[0][k] - expected));
        }
        EXPECT_LT(error, 1e-4) << c.from << " -> " << c.to << " Hz, " << c.frequency << " Hz";
    }
}

// Channels beyond the plug-in's inputs are left out with a warning.
TEST_F(HostTool, WarnsOfInputChannelsItLeavesOut) {
    std::string error, out;
    for (int channels : {2, 3, 5}) {
        ASSERT_TRUE(WriteWav(Path("in.wav"), Sine(channels, 48000, 4800, 440.0, 0.5f), &error)) << error;
        ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " -i " + Path("in.wav") + " -o " + Path("out.wav"), &out), 0)
            << out;
        const char* expected = channels == 2 ? nullptr
                               : channels == 3 ? "has 3 channels and the plug-in 2 inputs; channel 3 is left out"
                                               : "has 5 channels and the plug-in 2 inputs; channels 3 to 5 are left out";
        if (expected) {
            EXPECT_NE(out.find(std::string("warning: ") + Path("in.wav") + " " + expected), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("warning"), std::string::npos) << out;
        }
    }
}

TEST_F(HostTool, RejectsBadArguments) {
    EXPECT_NE(Run(""), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --set Nothing=0.5 --info"), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --set Gain=2 --info"), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --block 0 --info"), 0);
    EXPECT_NE(Run("/nonexistent/plugin.so --info"), 0);
}

// A VST2 plug-in of another maker, loaded and rendered the way other hosts do: a short
// burst followed by silence comes out with a reverb tail.
TEST_F(HostTool, RendersThroughAnotherMakersPluginWithAReverbTail) {
    const char* path = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    if (!fs::exists(path)) GTEST_SKIP() << "dragonfly-reverb-vst is not installed";
    const int rate = 48000;
    AudioBuffer input = Sine(2, rate, rate, 330.0, 0.0f);
    for (int k = 0; k < rate / 20; ++k) {  // 50 ms burst
        float v = 0.5f * std::sin(2 * M_PI * 330.0 * k / rate) * std::exp(-k / 800.0f);
        input.channels[0][k] = input.channels[1][k] = v;
    }
    std::string error, out;
    ASSERT_TRUE(WriteWav(Path("burst.wav"), input, &error)) << error;
    ASSERT_EQ(Run(std::string(path) + " -i " + Path("burst.wav") + " -o " + Path("room.wav") + " --tail 1 --block 256", &out),
              0)
        << out;
    AudioBuffer output;
    ASSERT_TRUE(ReadWav(Path("room.wav"), &output, &error)) << error;
    ASSERT_EQ(output.Channels(), 2);
    ASSERT_EQ(output.Frames(), 2 * rate);
    const double early = Rms(output.channels[0], rate / 5, rate / 5 + rate / 10);        // 200..300 ms
    const double late = Rms(output.channels[0], rate + rate / 5, rate + rate / 5 + rate / 10);  // 1.2..1.3 s
    EXPECT_GT(early, 1e-4) << "no reverb after the burst";
    EXPECT_LT(late, early) << "the tail does not decay";
    for (float v : output.channels[1]) ASSERT_TRUE(std::isfinite(v));
}
