#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/FileSizeLimit.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PngCodec.h"
#include "framework/graphics/SnapshotDir.h"
#include "plugin/Orlune.h"
#include "plugin/editor/OrluneEditor.h"
// Last: the X headers define macros (None, Bool) that clash with ordinary names.
#include "framework/graphics/XvfbServer.h"

using namespace orlune;

namespace {

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    *status = pclose(p);
    return out;
}

// The number of pixels that differ between two pictures; all of them when the sizes differ.
size_t Differing(const DrawingSurface& a, const DrawingSurface& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return std::max(a.Pixels().size(), b.Pixels().size());
    size_t n = 0;
    for (size_t i = 0; i < a.Pixels().size(); ++i) n += a.Pixels()[i] != b.Pixels()[i];
    return n;
}

}  // namespace

// The plug-in's editor in a real window through the command-line host: clicks on two
// switches reach their parameters and the host hears of them, the editor closes and
// reopens, and the window shows exactly what the editor draws offscreen.
TEST(HostEditor, OpensClicksReopensAndShowsTheOffscreenPicture) {
    if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string png = ::testing::TempDir() + "orlune-editor-" + std::to_string(getpid()) + ".png";
    int status = -1;
    const std::string out = RunCommand(std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_PLUGIN_PATH +
                                    " --editor-seconds 0.7 --editor-click 305,292 --editor-click 170,105"
                                    " --editor-reopen --editor-capture " + png + " 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("automate 15 0"), std::string::npos) << out;  // "Enable Spatialization" off
    EXPECT_NE(out.find("automate 24 1"), std::string::npos) << out;  // source 1 muted
    EXPECT_NE(out.find("Editor reopened"), std::string::npos) << out;
    DrawingSurface shot;
    ASSERT_TRUE(PngCodec::ReadFile(png, shot)) << out;
    std::remove(png.c_str());
    SaveSnapshot("host-editor-window.png", shot);

    // The same state offscreen: a plug-in opened by a host, the two switches set.
    Orlune plug(nullptr);
    plug.NotifyAllParameters();
    plug.SetParameterFromHost(15, 0.0);
    plug.SetParameterFromHost(24, 1.0);
    IGraphics& g = plug.Editor()->Graphics();
    g.PaintAll();
    ASSERT_EQ(shot.Width(), 600);
    ASSERT_EQ(shot.Height(), 325);
    int mismatches = 0;
    for (int y = 0; y < 325; ++y)
        for (int x = 0; x < 600; ++x) mismatches += (shot.Pixel(x, y) & 0xFFFFFFu) != (g.Surface().Pixel(x, y) & 0xFFFFFFu);
    EXPECT_EQ(mismatches, 0);
}

// A click on the reverb mode's name opens its menu, whose own event loop holds the host's
// thread; the session still ends at its time limit, with or without --quiet: the menu is
// closed, then the editor. Only without --quiet does the host say so.
TEST(HostEditor, EndsAtItsTimeLimitWithAMenuOpen) {
    if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
        const auto start = std::chrono::steady_clock::now();
        int status = -1;
        // The outer limit only keeps a session that never ends from holding the test.
        const std::string out = RunCommand(std::string("timeout 15 ") + ORLUNE_HOST_PATH + " " + ORLUNE_PLUGIN_PATH +
                                               " --editor-seconds 0.5 --editor-click 428,55" +
                                               (quiet ? " --quiet" : "") + " 2>&1",
                                           &status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(status, 0) << out;
        EXPECT_LT(seconds, 0.5 + 3.0) << out;
        EXPECT_EQ(out.find("Escape sent") != std::string::npos, !quiet) << out;
        EXPECT_EQ(out.find("Editor closed") != std::string::npos, !quiet) << out;
    }
}

// A capture whose write fails (past a file size limit here, as on a full disk) is
// reported, exit 1, and leaves the file it would have replaced as it was, with nothing
// beside it.
TEST(HostEditor, ACaptureThatCannotBeWrittenKeepsTheOldFile) {
    if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("orlune-capture-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "editor.png").string();
    std::ofstream(png) << "the old picture\n";
    int status = -1;
    std::string out;
    {
        const test::FileSizeLimit limit(4096);  // the picture takes tens of kilobytes
        out = RunCommand(std::string("timeout 15 ") + ORLUNE_HOST_PATH + " " + ORLUNE_PLUGIN_PATH +
                             " --editor-seconds 0.3 --editor-capture " + png + " 2>&1",
                         &status);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("orlune-host: cannot write " + png + ": "), std::string::npos) << out;
    EXPECT_EQ(out.find("Captured"), std::string::npos) << out;
    std::ifstream in(png);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the old picture\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// A capture is what a session without a time of its own is for: the editor closes once
// the picture is written, so a script under xvfb-run ends. --editor-seconds 0 asks for the
// editor to stay open until its window is closed, the capture notwithstanding.
TEST(HostEditor, ACaptureEndsASessionWithoutATimeOfItsOwn) {
    if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string png = ::testing::TempDir() + "orlune-capture-ends-" + std::to_string(getpid()) + ".png";
    const struct {
        const char* options;
        bool staysOpen;
    } cases[] = {{"", false}, {" --editor-seconds 0", true}};
    for (const auto& c : cases) {
        std::remove(png.c_str());
        // The host in the background; half a second after the picture appears (renamed into
        // place whole), one still running is told so and ended.
        int status = -1;
        const std::string out = RunCommand(std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_PLUGIN_PATH + c.options +
                                               " --editor-capture " + png + " 2>&1 & host=$!; "
                                               "for i in $(seq 150); do [ -e " + png + " ] && break; sleep 0.1; done; "
                                               "sleep 0.5; kill -0 $host 2>/dev/null && echo 'still open' && kill $host; "
                                               "wait $host",
                                           &status);
        EXPECT_EQ(out.find("still open") != std::string::npos, c.staysOpen) << c.options << "\n" << out;
        if (!c.staysOpen) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
            EXPECT_NE(out.find("Captured " + png), std::string::npos) << out;
        }
        DrawingSurface shot;
        EXPECT_TRUE(PngCodec::ReadFile(png, shot) && shot.Width() == 600) << c.options;
    }
    std::remove(png.c_str());
}

// Two captures at once on one display: the second host's window opens right over the
// first's (both at the same place, nothing else on the screen) and stays while the first
// takes its picture. Each picture is what its own editor drew, the same as when its host
// runs alone. The covered editor has two switches clicked, so the other's picture is not
// its own.
TEST(HostEditor, TwoCapturesAtOnceEachEqualACaptureAlone) {
    if (!XvfbServer::Instance().Available()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string base = ::testing::TempDir() + "orlune-capture-pair-" + std::to_string(getpid());
    const std::string host = std::string("timeout 20 ") + ORLUNE_HOST_PATH + " " + ORLUNE_PLUGIN_PATH;
    const std::string under = host + " --editor-click 305,292 --editor-click 170,105 --editor-capture ";
    const std::string over = host + " --editor-capture ";
    auto picture = [](const std::string& png) {
        DrawingSurface s;
        EXPECT_TRUE(PngCodec::ReadFile(png, s)) << png;
        std::remove(png.c_str());
        return s;
    };
    int status = -1;
    std::string out = RunCommand(under + base + "-under.png 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    out = RunCommand(over + base + "-over.png 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const DrawingSurface underAlone = picture(base + "-under.png"), overAlone = picture(base + "-over.png");
    ASSERT_EQ(underAlone.Width(), 600);
    ASSERT_GT(Differing(underAlone, overAlone), 0u);

    // The first captures half a second in; the second opens 0.15 s after it and stays 1 s.
    out = RunCommand(under + base + "-under.png > " + base + "-under.log 2>&1 & first=$!; sleep 0.15; " + over +
                         base + "-over.png --editor-seconds 1 2>&1; second=$?; wait $first; first=$?; cat " + base +
                         "-under.log; rm -f " + base + "-under.log; [ $first -eq 0 ] && [ $second -eq 0 ]",
                     &status);
    EXPECT_EQ(status, 0) << out;
    const DrawingSurface underTogether = picture(base + "-under.png"), overTogether = picture(base + "-over.png");
    EXPECT_EQ(Differing(underTogether, underAlone), 0u) << out;
    EXPECT_EQ(Differing(overTogether, overAlone), 0u) << out;
}

// A server that keeps no window's picture offscreen (no Composite extension): the capture
// is refused before the editor opens, exit 1, and no file is written.
TEST(HostEditor, ACaptureOnAServerThatCannotKeepThePictureIsRefused) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xauth > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string png = ::testing::TempDir() + "orlune-capture-refused-" + std::to_string(getpid()) + ".png";
    std::remove(png.c_str());
    int status = -1;
    const std::string out = RunCommand(std::string("timeout 30 xvfb-run -a -s '-extension Composite -nolisten tcp' ") +
                                           ORLUNE_HOST_PATH + " " + ORLUNE_PLUGIN_PATH + " --editor-capture " + png +
                                           " 2>&1",
                                       &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("orlune-host: cannot capture the editor to " + png + ": the X server does not keep"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Editor open"), std::string::npos) << out;
    EXPECT_NE(access(png.c_str(), F_OK), 0) << out;
}
