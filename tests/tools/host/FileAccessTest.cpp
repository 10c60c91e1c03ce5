#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/host/FileAccess.h"

namespace fs = std::filesystem;

namespace {

// Set while a test plays a disk whose flush fails.
std::atomic<bool> flushFails{false};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The flush to the disk as the code under test calls it: it fails as a write-back error
// (a failing disk, a full network file system) shows, while a test asks for it.
extern "C" int fsync(int fd) {
    if (flushFails.load()) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

// A file whose flush fails never takes the old one's place: the failure is reported, the
// old file stays as it was and nothing is left beside it. With the flush working again,
// the same write replaces it.
TEST(FileAccess, AFileWhoseFlushFailsLeavesTheOldOne) {
    const fs::path dir = fs::temp_directory_path() / ("orlune-file-access-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "take.txt").string();
    std::ofstream(path) << "the old take\n";
    std::string error;
    flushFails = true;
    EXPECT_FALSE(orlune::host::WriteWholeFile(path, "new", 3, &error));
    flushFails = false;
    EXPECT_EQ(error, "cannot write " + path + ": Input/output error");
    EXPECT_EQ(ReadText(path), "the old take\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(orlune::host::WriteWholeFile(path, "new", 3, &error)) << error;
    EXPECT_EQ(ReadText(path), "new");
    fs::remove_all(dir);
}
