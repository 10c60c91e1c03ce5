#include "tools/host/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orlune::host {

namespace {

// "cannot read PATH: Input/output error", from errno as the failing call left it.
std::string SystemError(const char* verb, const std::string& path) {
    return std::string("cannot ") + verb + " " + path + ": " + std::strerror(errno);
}

// What a path that is not a regular file is, for the refusal.
std::string NotAFile(const std::string& path, mode_t mode) {
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a pipe"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something other";
    return path + ": " + kind + ", not a file";
}

std::string SizeText(size_t bytes) {
    constexpr size_t kMiB = size_t(1) << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error) {
    // Looked at before opening (opening a device can act on it), and again once open, in
    // case the path changed in between. O_NONBLOCK keeps a pipe from waiting for a writer.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = NotAFile(path, st.st_mode);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("read", path);
        return -1;
    }
    char first = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISREG(st.st_mode) ? SystemError("read", path) : NotAFile(path, st.st_mode);
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || pread(fd, &first, 1, 0) < 0) {
        *error = SystemError("read", path);  // e.g. /proc/self/mem, whose start is unmapped
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    bytes->clear();
    // The size a file reports settles most cases unread; one that reports none (as under
    // /proc) or grows is held to the limit by the reads themselves.
    struct stat st {};
    const size_t reported = fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    bool read = reported <= limit;
    if (read) bytes->reserve(reported + 1);
    char chunk[1 << 16];
    while (read && bytes->size() <= limit) {
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, limit + 1 - bytes->size()));
        if (got > 0) {
            bytes->append(chunk, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            *error = SystemError("read", path);
            read = false;
        }
    }
    close(fd);
    if (reported > limit || (read && bytes->size() > limit)) {
        *error = path + ": larger than " + SizeText(limit) + "; refused";
        read = false;
    }
    if (!read) bytes->clear();
    return read;
}

bool CheckOutputPath(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return true;
        *error = NotAFile(path, st.st_mode);
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty() || (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return true;
    *error = "cannot write " + path + ": no folder " + folder;
    return false;
}

int OpenForWriting(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) *error = SystemError("write", path);
    return fd;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    const int fd = OpenForWriting(path, error);
    if (fd < 0) return false;
    const char* next = static_cast<const char*>(data);
    const char* end = next + size;
    bool written = true;
    while (written && next < end) {
        const ssize_t put = write(fd, next, static_cast<size_t>(end - next));
        if (put > 0) {
            next += put;
        } else if (put == 0 || errno != EINTR) {
            if (put == 0) errno = EIO;
            *error = SystemError("write", path);
            written = false;
        }
    }
    if (close(fd) != 0 && written) {
        *error = SystemError("write", path);
        written = false;
    }
    return written;
}

}  // namespace orlune::host
