#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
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

    // The names in the test's folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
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
// (which would wait for a reader for ever), a missing folder. (No device is given as an
// output: run as root, a host that replaced it would break the system.)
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
    for (const char* write : {"-o", "--save-state", "--save-chunk", "--write-input", "--editor-capture"}) {
        cases.push_back({std::string(write) + " " + folder, folder + ": a folder, not a file"});
        cases.push_back({std::string(write) + " " + missing, "cannot write " + missing + ": no folder"});
        cases.push_back({std::string(write) + " " + Path("pipe"), Path("pipe") + ": a pipe, not a file"});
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
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << c.arguments;
        EXPECT_NE(out.find("orlune-host: " + c.message), std::string::npos) << c.arguments << "\n" << out;
        EXPECT_LT(out.size(), 400u) << c.arguments;
    }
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
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << arguments;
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

// A state file's lines and a --set or --program take the same spaces and line ends: a
// state saved with LF line ends loads as the same state with CRLF ones or with spaces
// around its fields, and --set " Invert = 1 " sets what --set Invert=1 does.
TEST_F(HostTool, StateLinesAndOptionsTakeSurroundingSpacesAndLineEnds) {
    const std::string gain = std::string(ORLUNE_TEST_GAIN_PATH) + " ";
    ASSERT_EQ(Run(gain + "--program Half --set Invert=1 --save-state " + Path("saved.txt")), 0);
    const std::string saved = ReadText(Path("saved.txt"));
    ASSERT_NE(saved.find("\nparam 1 1\n"), std::string::npos) << saved;
    std::string crlf, spaced;
    std::istringstream lines(saved);
    for (std::string line; std::getline(lines, line);) {
        crlf += line + "\r\n";
        spaced += " \t" + line + " \r\n";
    }
    std::ofstream(Path("crlf.txt"), std::ios::binary) << crlf;
    std::ofstream(Path("spaced.txt"), std::ios::binary) << spaced;
    for (const std::string& arguments :
         {"--load-state " + Path("crlf.txt"), "--load-state " + Path("spaced.txt"),
          std::string("--program ' Half ' --set ' Invert = 1 '"), std::string("--program Half --set \"$(printf 'Invert=1\\r')\"")}) {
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
