// The few file calls the download peers make, one implementation per system
// (file_calls_posix.cpp, file_calls_win32.cpp). Paths are UTF-8; descriptors are the C runtime's;
// a failed call returns -1 or false and leaves the reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/byte_range.h"

namespace transfer::files {

// The separator the system writes between a folder and a name.
extern const char PATH_SEPARATOR;
// Whether c separates path components on this system.
bool IsPathSeparator(char c);

// The opens of working files and side files. Anyone who can write the save folder can put
// something at their names, so an open never blocks and takes regular files only: a FIFO, device
// or socket fails with ENXIO, a folder with EISDIR. In a folder others can write (one the user
// does not own, or that everyone may write) a link at the name is not followed (ELOOP) and another
// user's file is refused (EACCES, as the system's own protection of such folders says). On
// Windows a link or mount point at the name is never followed (ELOOP).
int OpenForReading(const std::string& path);
// Creates a missing file and keeps what an existing one holds.
int OpenForWrites(const std::string& path);
// As OpenForWrites, and then emptied: nothing is cut before it passed the checks.
int CreateTruncated(const std::string& path);
// A new file at path, for bytes that will replace another file by a rename: whatever stands at
// that name (a stale one, a link, a FIFO) is removed first, never followed or opened.
int CreateReplacement(const std::string& path);
std::int64_t Read(int fd, char* buffer, std::size_t size);
std::int64_t Write(int fd, const char* data, std::size_t size);
std::int64_t WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset);
bool Sync(int fd);
std::int64_t Size(int fd);
// The parts of [0, Size(fd)) that hold data, sorted: a hole of a sparse file is never written
// bytes. Where the system cannot tell (no such call, another file system), the whole size. The
// descriptor's position is left alone.
bool DataRanges(int fd, std::vector<ByteRange>& ranges);
// Cuts or extends the file to size bytes; the descriptor's position is left alone.
bool Truncate(int fd, std::int64_t size);
bool Close(int fd);
// Moves from over to, replacing what is there.
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path);

// The exclusive lock that keeps one writer per file across threads and processes, taken without
// waiting: false when another descriptor holds it. It ends when fd is closed, and it does not
// keep the holder's own reads and writes out.
bool TryLockExclusive(int fd);
// Whether path still names the file open as fd (it was not removed or replaced meanwhile).
bool IsFileAt(int fd, const std::string& path);

// An existing regular file opened to be removed if it qualifies; a symbolic link is not
// followed. On Windows the open also fails while another handle writes the file, and while it is
// open nobody else removes or renames it. -1 when it cannot be opened so.
int OpenForRemoval(const std::string& path);
// Removes the file that OpenForRemoval(path) opened as fd, provided path still names it. The
// name may stay until fd is closed.
bool RemoveOpened(int fd, const std::string& path);

}  // namespace transfer::files
