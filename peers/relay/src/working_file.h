// The bytes of a download in progress. They live under a working name beside the target until
// every byte is there, and only then move to the target's own name in one rename: a file under
// the target's name is always complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

class CWorkingFile {
 public:
  explicit CWorkingFile(std::filesystem::path path);

  // Empties the file (creating it), or keeps its first offset bytes and writes after them.
  bool OpenFresh();
  bool OpenAt(std::int64_t offset);
  bool Write(const char* data, std::size_t size);
  // Everything written so far is on its way to the disk.
  bool Flush();
  void Close();
  bool IsOpen() const { return file != nullptr; }
  // Closes the file and renames it onto target when it holds exactly size bytes.
  bool MoveInto(const std::filesystem::path& target, std::int64_t size);
  // A file that holds nothing is nothing to resume from.
  bool RemoveIfEmpty();

  const std::filesystem::path& Path() const { return path; }
  // What the last failed step ran into.
  const std::string& Error() const { return error; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  bool Fail(int errnoValue);
  // Takes fd (from the transfer core's checked open, -1 when it failed) kept to offset bytes.
  bool Open(int fd, std::int64_t offset);

  const std::filesystem::path path;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string error;
};
