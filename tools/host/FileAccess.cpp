#include "tools/host/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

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

// Where a write to `path` lands: symbolic links followed to their final target (which may
// not exist yet, as when a link dangles), so a link given as an output stays a link.
std::string FollowLinks(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {  // a loop of links is left to fail when used
        struct stat st {};
        char link[PATH_MAX];
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        const ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) break;
        const std::filesystem::path next(std::string(link, static_cast<size_t>(length)));
        target = (next.is_absolute() ? next : std::filesystem::path(target).parent_path() / next).string();
    }
    return target;
}

// A new empty file in the folder of `target`, named after it (hidden, with a random
// ending), open for writing, made with the mode a new file gets; -1 when none can be made.
int MakeFileBeside(const std::string& target, std::string* made) {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    const std::filesystem::path where(target);
    // Cut short so that the ending fits within a file name's 255 bytes.
    const std::string stem = "." + where.filename().string().substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char ending[16];
        std::snprintf(ending, sizeof ending, "%06x", static_cast<unsigned>(random() & 0xFFFFFFu));
        *made = (where.parent_path() / (stem + ending)).string();
        const int fd = open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
    const std::string target = FollowLinks(path);
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = NotAFile(path, st.st_mode);
            return false;
        }
    } else if (errno != ENOENT) {
        *error = SystemError("write", path);  // e.g. a folder on the way that is a file
        return false;
    } else {
        const std::string folder = std::filesystem::path(target).parent_path().string();
        if (!folder.empty() && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            *error = "cannot write " + path + ": no folder " + folder;
            return false;
        }
    }
    std::string made;
    const int fd = MakeFileBeside(target, &made);
    if (fd < 0) {
        *error = SystemError("write", path);
        return false;
    }
    close(fd);
    unlink(made.c_str());
    return true;
}

bool ReplaceFile(const std::string& path, const FileWriter& write, std::string* error) {
    const std::string target = FollowLinks(path);
    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        *error = NotAFile(path, old.st_mode);
        return false;
    }
    std::string made;
    const int fd = MakeFileBeside(target, &made);
    if (fd < 0) {
        *error = SystemError("write", path);
        return false;
    }
    bool written = write(fd, error);
    if (written && replacing) {
        // The owner first: changing it clears the set-user-ID bits fchmod then sets.
        [[maybe_unused]] const int owned = fchown(fd, old.st_uid, old.st_gid);
        written = fchmod(fd, old.st_mode & 07777) == 0;
        if (!written) *error = SystemError("write", path);
    }
    if (written && fsync(fd) != 0) {
        *error = SystemError("write", path);
        written = false;
    }
    if (close(fd) != 0 && written) {
        *error = SystemError("write", path);
        written = false;
    }
    if (written && rename(made.c_str(), target.c_str()) != 0) {
        *error = SystemError("write", path);
        written = false;
    }
    if (!written) unlink(made.c_str());
    return written;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    return ReplaceFile(
        path,
        [&](int fd, std::string* why) {
            const char* next = static_cast<const char*>(data);
            const char* end = next + size;
            while (next < end) {
                const ssize_t put = ::write(fd, next, static_cast<size_t>(end - next));
                if (put > 0) {
                    next += put;
                } else if (put == 0 || errno != EINTR) {
                    if (put == 0) errno = EIO;
                    *why = SystemError("write", path);
                    return false;
                }
            }
            return true;
        },
        error);
}

}  // namespace orlune::host
