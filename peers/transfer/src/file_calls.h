// The few file calls the transfer core makes, one implementation per system (file_calls_posix.cpp,
// file_calls_win32.cpp). Paths are UTF-8; descriptors are the C runtime's; a failed call returns
// -1 or false and leaves the reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transfer::files {

int OpenForReading(const std::string& path);
// Creates a missing file and keeps what an existing one holds.
int OpenForWrites(const std::string& path);
int CreateTruncated(const std::string& path);
std::int64_t Read(int fd, char* buffer, std::size_t size);
std::int64_t Write(int fd, const char* data, std::size_t size);
std::int64_t WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset);
bool Sync(int fd);
std::int64_t Size(int fd);
bool Close(int fd);
// Moves from over to, replacing what is there.
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path);

}  // namespace transfer::files
