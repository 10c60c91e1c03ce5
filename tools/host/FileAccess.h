#pragma once
// The host's one way to files it reads or writes by path. A file read must be a regular
// file whose start can be read: a folder, a device (/dev/zero never ends), a pipe (which
// waits for a writer) or a socket is refused before anything is read, and a read is
// bounded. A write reports every failing step, the close included (a full disk shows
// there). Each refusal is one line naming the path and the problem, for the caller to
// print; nothing here throws or prints.

#include <cstddef>
#include <string>

namespace orlune::host {

// The largest state or chunk file the host reads.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// A descriptor open for reading on a regular file whose first byte (if any) can be read,
// or -1 with `error` set ("PATH: a folder, not a file"). The caller closes it.
int OpenRegularFile(const std::string& path, std::string* error);

// The whole of a regular file of at most `limit` bytes, reading at most `limit` + 1.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// False with `error` set when `path` is a folder or its folder does not exist: checked
// before work whose result would be lost when it cannot be written.
bool CheckOutputPath(const std::string& path, std::string* error);

// A descriptor open for writing on `path`, created or emptied, or -1 with `error` set.
int OpenForWriting(const std::string& path, std::string* error);

// Writes `size` bytes to `path`, replacing what it held.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);

}  // namespace orlune::host
