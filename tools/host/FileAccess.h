#pragma once
// The host's one way to files it reads or writes by path. A file read must be a regular
// file whose start can be read: a folder, a device (/dev/zero never ends), a pipe (which
// waits for a writer) or a socket is refused before anything is read, and a read is
// bounded.
//
// A regular file written never destroys the one it replaces: it is written whole into a
// new hidden file beside it (".NAME.xxxxxx"), which takes its place only once written,
// flushed to the disk and closed; a failing step (a full disk, a file size limit, a failed
// flush) removes the new file and leaves the old one as it was, and so does a signal that
// ends the host meanwhile (once RemoveNewFileOnSignals has run; SIGKILL cannot be caught
// and leaves the new file). An existing file is replaced only where the user could write
// it in place: not one they lack write permission for (root may write any), nor another
// user's file in a sticky folder such as /tmp, which only its owner may replace.
//
// A path that names one of the host's own open descriptors (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, or a link that leads to one) is written to that descriptor as
// it stands, as a shell's redirection is: at its offset, or appended when it was opened to
// append; nothing is reopened, made or renamed (a standard descriptor that was closed when
// the host started is refused, as any closed one is). So is a character device (/dev/null) or
// a named pipe that something reads, opened where it is; but not another user's pipe in a
// sticky folder writable by all (as /tmp), which the system protects as it does their
// links there. Anything else that is not a regular file (a folder, a block device, a
// socket, a pipe nothing reads) is never written. A path read that names the host's own
// descriptor is read from it as it stands too, and must be a regular file as any other.
// Each refusal is one line naming the path and the problem, for the caller to print;
// nothing here throws or prints.

#include <cstddef>
#include <functional>
#include <string>

namespace orlune::host {

// The largest state or chunk file the host reads.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// A descriptor open for reading on a regular file whose next byte (if any) can be read,
// or -1 with `error` set ("PATH: a folder, not a file"). The caller closes it.
int OpenRegularFile(const std::string& path, std::string* error);

// The whole of a regular file of at most `limit` bytes, reading at most `limit` + 1.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// False with `error` set when `path` could not be written: it is neither a regular file,
// nor the host's own descriptor open for writing, nor a character device, nor a pipe with
// a reader; its folder does not exist; no file can be made there (one is made and removed
// again: a read-only folder is found at once); or it is a file the user may not replace.
// `binary` names what is written when it is not text ("audio"), which is not written to a
// terminal; nullptr for text. Checked before work whose result would be lost. What is
// written in place is opened here and held open for the writes to the same path that
// follow (one for each check), so that the reader found now is the one written to.
bool CheckOutputPath(const std::string& path, const char* binary, std::string* error);

// Whether `path`, checked, is written in place into the file or pipe the standard output
// goes to (a device such as /dev/null aside): then the file is not the only thing written
// there, unless the caller prints its messages elsewhere.
bool WritesIntoStandardOutput(const std::string& path);

// Puts the file's contents through a descriptor open for writing on a new, empty file (or
// a device, a pipe or the host's own descriptor); false with `error` set ("cannot write
// PATH: ...") when a write fails. It does not close the descriptor, and writes in order,
// never seeking.
using FileWriter = std::function<bool(int fd, std::string* error)>;

// Replaces the file at `path` with what `write` puts into a new file in the same folder,
// renamed over it once written, flushed and closed. A replaced file's permission bits
// (and owner, where allowed) carry over; a new file gets 0666 less the umask. A symbolic
// link is followed: its target is replaced and the link kept. On failure the new file is
// removed and `path` is left as it was. The host's own descriptor, a character device or
// a pipe with a reader is written in place instead.
bool ReplaceFile(const std::string& path, const FileWriter& write, std::string* error);

// Writes `size` bytes to `path` as ReplaceFile does.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null, so that
// nothing the host opens later takes its number and is then read or written as the standard
// input, output or error (a shell's `>&-` leaves 1 closed). Called first thing at start-up.
// A path that names one of them (/dev/stdout, /dev/fd/1, /proc/self/fd/2, ...) is refused
// from then on when it was closed here. False when /dev/null could not be opened.
bool HoldStandardDescriptors();

// From now on a signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU) first removes the new file being written, if any,
// then ends it as the signal would have (the exit status names the signal). A signal
// ignored when this is called (as nohup leaves SIGHUP) stays ignored.
void RemoveNewFileOnSignals();

}  // namespace orlune::host
