#include "tools/host/FileAccess.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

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

// The folder a path is in, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Another user's symbolic link or named pipe in a sticky folder writable by all (as /tmp),
// unless that user owns the folder: where the system protects them (as Debian does), it
// follows no such link and opens no such pipe for a shell's `>`, root neither. Someone
// else's link there could aim a write at any file, and their pipe could be swapped for
// one that feeds another reader.
bool ProtectedInStickyFolder(const std::string& path, const struct stat& st) {
    struct stat folder {};
    return stat(FolderOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0 && st.st_uid != geteuid() && st.st_uid != folder.st_uid;
}

// The descriptor `path` names when its folder is this process's own descriptor folder
// (/proc/self/fd, where /dev/fd and /dev/stdout lead, or a thread's), else -1. Named as the
// system names them: decimal, no leading zero.
int OwnDescriptorNamed(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    char real[PATH_MAX];
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos ||
        (name.size() > 1 && name[0] == '0') || realpath(FolderOf(path).c_str(), real) == nullptr) {
        return -1;
    }
    const std::string folder(real), process = "/proc/" + std::to_string(getpid()), tasks = process + "/task/";
    const bool thread = folder.size() > tasks.size() + 3 && folder.compare(0, tasks.size(), tasks) == 0 &&
                        folder.compare(folder.size() - 3, 3, "/fd") == 0 &&
                        folder.find_first_not_of("0123456789", tasks.size()) == folder.size() - 3;
    return folder == process + "/fd" || thread ? std::stoi(name) : -1;
}

// Where a path leads: its symbolic links followed to their final target (which may not
// exist yet, as when a link dangles), so a link given as an output stays a link; or one of
// the host's own descriptors that it names. The walk stops at a link the system would not
// follow where it protects links.
struct Destination {
    std::string target;
    int descriptor = -1;        // the host's own descriptor the path names, or -1
    std::string protectedLink;  // the link the walk stopped at, if any
};

Destination FollowLinks(const std::string& path) {
    Destination d;
    d.target = path;
    for (int hops = 0; hops < 40; ++hops) {  // a loop of links is left to fail when used
        if ((d.descriptor = OwnDescriptorNamed(d.target)) >= 0) break;
        struct stat st {};
        char link[PATH_MAX];
        if (lstat(d.target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (ProtectedInStickyFolder(d.target, st)) {
            d.protectedLink = d.target;
            break;
        }
        const ssize_t length = readlink(d.target.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) break;
        const std::filesystem::path next(std::string(link, static_cast<size_t>(length)));
        d.target = (next.is_absolute() ? next : std::filesystem::path(d.target).parent_path() / next).string();
    }
    return d;
}

// The standard descriptors that HoldStandardDescriptors found closed and opened on
// /dev/null: they hold a number, not what the user named.
bool closedAtStart[3] = {false, false, false};
constexpr const char* kStandardNames[3] = {"the standard input", "the standard output", "the standard error"};

// A duplicate of the host's own descriptor `n`, which `path` names, to be written or read
// as it stands, as a shell's redirection does: at its offset, appended to when it was
// opened to append; -1 with `error` set when it is not open, or not for that.
int DuplicateOwn(const std::string& path, int n, bool writing, std::string* error) {
    const std::string verb = writing ? "write" : "read";
    if (n <= 2 && closedAtStart[n]) {
        *error = "cannot " + verb + " " + path + ": descriptor " + std::to_string(n) + " (" + kStandardNames[n] +
                 ") was closed when the host started";
        return -1;
    }
    const int flags = fcntl(n, F_GETFL);
    if (flags >= 0 && ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == (writing ? O_RDONLY : O_WRONLY))) {
        *error = "cannot " + verb + " " + path + ": descriptor " + std::to_string(n) + " is not open for " +
                 (writing ? "writing" : "reading");
        return -1;
    }
    const int fd = flags < 0 ? -1 : fcntl(n, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) *error = SystemError(verb.c_str(), path);
    return fd;
}

// The signals whose default action ends the process and that a user or the system sends
// to a command: a closed terminal (SIGHUP), Ctrl-C and Ctrl-\, kill's default, a reader
// gone, timers, a CPU time limit.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// The new file being written, for the signal handler to remove. Its path is complete
// before `pending` is set, and `pending` is cleared only once the file is gone or renamed.
char pendingPath[PATH_MAX];
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void RemoveNewFileAndEnd(int signal) {
    if (pending.load()) unlink(pendingPath);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered as the handler returns, with the default action
}

// Opens `made` as a new file, registered for the handler in the same step: the ending
// signals wait meanwhile, so none can come between the file's making and its registration.
int CreateRegistered(const std::string& made) {
    sigset_t ending, saved;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &saved);
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && made.size() < sizeof pendingPath) {
        std::memcpy(pendingPath, made.c_str(), made.size() + 1);
        pending.store(true);
    }
    const int failure = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = failure;
    return fd;
}

// After `made` is renamed into place, or removed (`remove`).
void ForgetNewFile(const std::string& made, bool remove) {
    if (remove) unlink(made.c_str());
    pending.store(false);
}

// A new empty file in the folder of `target`, named after it (hidden, with a random
// ending), open for writing, made with the mode a new file gets; -1 when none can be made.
// Until ForgetNewFile, an ending signal removes it.
int MakeFileBeside(const std::string& target, std::string* made) {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    const std::filesystem::path where(target);
    // Cut short so that the ending fits within a file name's 255 bytes.
    const std::string stem = "." + where.filename().string().substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char ending[16];
        std::snprintf(ending, sizeof ending, "%06x", static_cast<unsigned>(random() & 0xFFFFFFu));
        *made = (where.parent_path() / (stem + ending)).string();
        const int fd = CreateRegistered(*made);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool HasEffectiveCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// In a sticky folder (as /tmp) a file can be renamed over only by its owner, the
// folder's owner or a process allowed to act as any owner.
bool ForeignInStickyFolder(const std::string& target, const struct stat& file) {
    struct stat folder {};
    if (stat(FolderOf(target).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = geteuid();
    return file.st_uid != me && folder.st_uid != me && !HasEffectiveCapability(CAP_FOWNER);
}

// Whether the regular file `target` (where `path` leads) may be replaced, or made when
// it does not exist; `old` gets its status, all zero when there is none.
// Writing in place is the measure: write permission on the file (which root has for any),
// and for the rename, not another user's file in a sticky folder.
bool MayReplace(const std::string& path, const std::string& target, struct stat* old, std::string* error) {
    if (stat(target.c_str(), old) == 0) {
        if (!S_ISREG(old->st_mode)) {
            *error = NotAFile(path, old->st_mode);
        } else if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            *error = SystemError("write", path);
        } else if (ForeignInStickyFolder(target, *old)) {
            *error = "cannot write " + path + ": another user's file in a sticky folder (as /tmp), which only its "
                     "owner may replace";
        } else {
            return true;
        }
        return false;
    }
    *old = {};
    if (errno != ENOENT) {
        *error = SystemError("write", path);  // e.g. a folder on the way that is a file
        return false;
    }
    const std::string folder = std::filesystem::path(target).parent_path().string();
    struct stat st {};
    if (!folder.empty() && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        *error = "cannot write " + path + ": no folder " + folder;
        return false;
    }
    return true;
}

// What is written where it is, with no new file beside it.
bool WrittenInPlace(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

// Why the device or pipe `st`, at `target` where `path` leads, is not written; empty when
// it may be.
std::string InPlaceRefusal(const std::string& path, const std::string& target, const struct stat& st) {
    if (!WrittenInPlace(st.st_mode)) {
        return S_ISREG(st.st_mode) ? "cannot write " + path + ": it changed while opened" : NotAFile(path, st.st_mode);
    }
    if (S_ISFIFO(st.st_mode) && ProtectedInStickyFolder(target, st)) {
        return "cannot write " + path + ": " + (target == path ? "" : target + " is ") +
               "another user's pipe in a sticky folder (as /tmp), which is not written";
    }
    return {};
}

// A character device or a pipe, opened for writing where it is. A pipe is looked at before
// it is opened (opening and closing it would end its reader's input) and opened without
// waiting: with nothing reading it the open fails at once, instead of waiting for a reader
// for ever; writes then wait for the reader as usual.
int OpenInPlace(const std::string& path, const std::string& target, const struct stat& named, std::string* error) {
    if (*error = InPlaceRefusal(path, target, named); !error->empty()) return -1;
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENXIO && S_ISFIFO(named.st_mode) ? "cannot write " + path + ": a pipe with no reader"
                                                           : SystemError("write", path);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *error = SystemError("write", path);
    } else if (*error = InPlaceRefusal(path, target, st); !error->empty()) {
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = SystemError("write", path);
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// How an output is written.
enum class Place { kRefused, kInPlace, kReplaced };

// Where `path` is written: in place through `*fd`, a duplicate of the host's own
// descriptor it names or the character device or pipe it names, opened; or by replacing
// the regular file (or none yet) at `*target`. Refused with `error` set otherwise.
Place OpenOutput(const std::string& path, std::string* target, int* fd, std::string* error) {
    const Destination d = FollowLinks(path);
    *target = d.target;
    if (!d.protectedLink.empty()) {
        *error = "cannot write " + path + ": " + (d.protectedLink == path ? "" : d.protectedLink + " is ") +
                 "another user's symbolic link in a sticky folder (as /tmp), which is not followed";
        return Place::kRefused;
    }
    if (d.descriptor >= 0) {
        *fd = DuplicateOwn(path, d.descriptor, true, error);
    } else if (struct stat st {}; stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return Place::kReplaced;
    } else {
        *fd = OpenInPlace(path, d.target, st, error);
    }
    return *fd >= 0 ? Place::kInPlace : Place::kRefused;
}

// What CheckOutputPath opened to write in place, by the path it was named by, and how
// many writes to that path are still to come: it is closed after the last (a pipe's
// reader then sees the end, unless the host's own descriptor still holds it), or when the
// host ends.
struct HeldOpen {
    std::string path;
    int fd;
    int writes;
};

std::vector<HeldOpen>& Held() {
    static std::vector<HeldOpen> held;
    return held;
}

std::vector<HeldOpen>::iterator FindHeld(const std::string& path) {
    return std::find_if(Held().begin(), Held().end(), [&](const HeldOpen& h) { return h.path == path; });
}

// Writes in place through `fd`; closes it when `last`.
bool WriteInPlace(const std::string& path, int fd, bool last, const FileWriter& write, std::string* error) {
    bool written = write(fd, error);
    if (last && close(fd) != 0 && written) {
        *error = SystemError("write", path);
        written = false;
    }
    return written;
}

// Replaces `target`, the regular file (or none) where `path` leads.
bool ReplaceRegularFile(const std::string& path, const std::string& target, const FileWriter& write,
                        std::string* error) {
    struct stat old {};
    if (!MayReplace(path, target, &old, error)) return false;
    const bool replacing = old.st_mode != 0;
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
    ForgetNewFile(made, !written);
    return written;
}

// Whether the regular file (or none) `target`, where `path` leads, may be replaced, and a
// new file can be made beside it (one is made and removed again).
bool MayReplaceAndMake(const std::string& path, const std::string& target, std::string* error) {
    struct stat old {};
    if (!MayReplace(path, target, &old, error)) return false;
    std::string made;
    const int fd = MakeFileBeside(target, &made);
    if (fd < 0) {
        *error = SystemError("write", path);
        return false;
    }
    close(fd);
    ForgetNewFile(made, true);
    return true;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error) {
    // The host's own descriptor is read as it stands, from its offset. A path is looked at
    // before opening (opening a device can act on it), and again once open, in case it
    // changed in between; O_NONBLOCK keeps a pipe from waiting for a writer.
    struct stat st {};
    const int own = FollowLinks(path).descriptor;
    int fd = -1;
    if (own >= 0) {
        if ((fd = DuplicateOwn(path, own, false, error)) < 0) return -1;
    } else if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = NotAFile(path, st.st_mode);
        return -1;
    } else if ((fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        *error = SystemError("read", path);
        return -1;
    }
    char first = 0;
    off_t at = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISREG(st.st_mode) ? SystemError("read", path) : NotAFile(path, st.st_mode);
    } else if ((own < 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) ||
               (at = lseek(fd, 0, SEEK_CUR)) < 0 || pread(fd, &first, 1, at) < 0) {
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
    // The size a file reports (past where reading starts) settles most cases unread; one
    // that reports none (as under /proc) or grows is held to the limit by the reads.
    struct stat st {};
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const size_t reported = fstat(fd, &st) == 0 && st.st_size > at ? static_cast<size_t>(st.st_size - at) : 0;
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

bool CheckOutputPath(const std::string& path, const char* binary, std::string* error) {
    // What is not text could garble a terminal, or change its settings.
    auto toTerminal = [&](int fd) {
        if (binary == nullptr || !isatty(fd)) return false;
        *error = "cannot write " + path + ": not writing " + binary + " to a terminal";
        return true;
    };
    if (const auto held = FindHeld(path); held != Held().end()) {
        if (toTerminal(held->fd)) return false;
        ++held->writes;
        return true;
    }
    std::string target;
    int fd = -1;
    switch (OpenOutput(path, &target, &fd, error)) {
        case Place::kRefused:
            return false;
        case Place::kReplaced:
            return MayReplaceAndMake(path, target, error);
        case Place::kInPlace:
            break;
    }
    if (toTerminal(fd)) {
        close(fd);
        return false;
    }
    Held().push_back({path, fd, 1});
    return true;
}

bool ReplaceFile(const std::string& path, const FileWriter& write, std::string* error) {
    if (const auto held = FindHeld(path); held != Held().end()) {
        const int fd = held->fd;
        const bool last = --held->writes == 0;
        if (last) Held().erase(held);
        return WriteInPlace(path, fd, last, write, error);
    }
    std::string target;
    int fd = -1;
    switch (OpenOutput(path, &target, &fd, error)) {
        case Place::kRefused:
            return false;
        case Place::kReplaced:
            return ReplaceRegularFile(path, target, write, error);
        case Place::kInPlace:
            break;
    }
    return WriteInPlace(path, fd, true, write, error);
}

bool WritesIntoStandardOutput(const std::string& path) {
    const auto held = FindHeld(path);
    struct stat file {}, out {};
    return held != Held().end() && fstat(held->fd, &file) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISCHR(file.st_mode) && file.st_dev == out.st_dev && file.st_ino == out.st_ino;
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

bool HoldStandardDescriptors() {
    // In order: with 0 to n-1 open, an open() returns n when n is closed.
    for (int n = 0; n <= 2; ++n) {
        if (fcntl(n, F_GETFD) >= 0 || errno != EBADF) continue;
        const int fd = open("/dev/null", O_RDWR | O_NOCTTY);
        if (fd != n && (fd < 0 || dup2(fd, n) != n)) return false;
        if (fd != n) close(fd);
        closedAtStart[n] = true;
    }
    return true;
}

void RemoveNewFileOnSignals() {
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;  // ignored (as nohup leaves SIGHUP) or handled by someone else: left so
        }
        struct sigaction handler {};
        handler.sa_handler = RemoveNewFileAndEnd;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

}  // namespace orlune::host
