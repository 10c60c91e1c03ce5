/*
 * Tests the browser link opener in two ways. The first checks which strings count as openable web
 * links. The second checks that a real open starts the given program with the link as its
 * argument, and that the program does not receive a descriptor the test process holds open.
 */
#include "framework/graphics/BrowserLinkOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace orlune;
namespace fs = std::filesystem;

TEST(BrowserLinkOpener, OnlyPlainWebLinksAreOpenable) {
    EXPECT_TRUE(BrowserLinkOpener::IsOpenableLink("https://example.org/a?b=c"));
    EXPECT_TRUE(BrowserLinkOpener::IsOpenableLink("http://example.org/"));
    // The refused cases are an empty string, non-web schemes, an embedded space or newline, a
    // leading dash, and non-ASCII bytes.
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "https://a b", "https://a\nb",
                            "-https://a", "https://\xC3\xA9"})
        EXPECT_FALSE(BrowserLinkOpener::IsOpenableLink(bad)) << bad;
    // A link of more than 3000 characters is refused even though it is otherwise plain.
    EXPECT_FALSE(BrowserLinkOpener::IsOpenableLink("https://" + std::string(3000, 'a')));
}

// The opener gets the link as its one argument and none of the host's descriptors.
TEST(BrowserLinkOpener, StartsTheOpenerWithTheLinkAndNoInheritedDescriptors) {
    char pattern[] = "/tmp/orlune-link-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path script = dir / "opener";
    const fs::path report = dir / "report";
    // A descriptor the host holds open without close-on-exec, at a number of its own.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    constexpr int kHostFd = 100;
    // Moving the pipe's read end to 100 puts it at a fixed number without close-on-exec, and the
    // script then looks for that number under /proc.
    ASSERT_EQ(dup2(fds[0], kHostFd), kHostFd);
    {
        std::ofstream out(script);
        // The script writes a temporary file and renames it, so the polling below sees the report
        // only once both lines are complete.
        out << "#!/bin/sh\n"
            << "{ echo \"$1\"; if [ -e /proc/$$/fd/" << kHostFd << " ]; then echo inherited; else echo clean; fi; } > "
            << report.string() << ".tmp\n"
            << "mv " << report.string() << ".tmp " << report.string() << "\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);

    BrowserLinkOpener opener(script.string());
    EXPECT_TRUE(opener.Open("https://example.org/x"));
    // Polls up to 500 times at 10 ms, about five seconds, so the test does not rely on Open
    // waiting for the script to finish.
    for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(report);
    std::string link, descriptors;
    std::getline(in, link);
    std::getline(in, descriptors);
    EXPECT_EQ(link, "https://example.org/x");
    EXPECT_EQ(descriptors, "clean");
    // A refused link makes Open return false.
    EXPECT_FALSE(opener.Open("file:///etc/passwd"));

    close(kHostFd);
    close(fds[0]);
    close(fds[1]);
    fs::remove_all(dir);
}
