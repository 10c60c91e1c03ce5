#pragma once
// The host's one way to files it reads or writes by path. A file read must be a regular
// file whose start can be read: a folder, a device (/dev/zero never ends), a pipe (which
// waits for a writer) or a socket is refused before anything is read, and a read is
// bounded. A file written never destroys the one it replaces: it is written whole into a
// new file beside it, which takes its place only once written, flushed to the disk and
// closed; a failing step (a full disk, a file size limit) removes the new file and leaves
// the old one as it was. A path that exists and is not a regular file is never written.
// Each refusal is one line naming the path and the problem, for the caller to print;
// nothing here throws or prints.

#include <cstddef>
#include <functional>
#include <string>

namespace orlune::host {

// The largest state or chunk file the host reads.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// A descriptor open for reading on a regular file whose first byte (if any) can be read,
// or -1 with `error` set ("PATH: a folder, not a file"). The caller closes it.
int OpenRegularFile(const std::string& path, std::string* error);

// The whole of a regular file of at most `limit` bytes, reading at most `limit` + 1.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// False with `error` set when `path` could not be written: it exists and is not a regular
// file (a folder, a device, a pipe), its folder does not exist, or no file can be made
// there (one is made and removed again: a read-only folder is found at once). Checked
// before work whose result would be lost.
bool CheckOutputPath(const std::string& path, std::string* error);

// Puts the file's contents through a descriptor open for writing on a new, empty file;
// false with `error` set ("cannot write PATH: ...") when a write fails. It does not close
// the descriptor.
using FileWriter = std::function<bool(int fd, std::string* error)>;

// Replaces the file at `path` with what `write` puts into a new file in the same folder,
// renamed over it once written, flushed and closed. A replaced file's permission bits
// (and owner, where allowed) carry over; a new file gets 0666 less the umask. A symbolic
// link is followed: its target is replaced and the link kept. On failure the new file is
// removed and `path` is left as it was.
bool ReplaceFile(const std::string& path, const FileWriter& write, std::string* error);

// Writes `size` bytes to `path` as ReplaceFile does.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);

}  // namespace orlune::host
