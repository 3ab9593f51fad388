// A file written under a temporary name in its target's folder. It takes the target's name only
// on Commit; otherwise the destructor removes it, so an interrupted or rejected write leaves no
// file that looks complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class CPendingFile {
 public:
  CPendingFile() = default;
  ~CPendingFile();
  CPendingFile(const CPendingFile&) = delete;
  CPendingFile& operator=(const CPendingFile&) = delete;

  // Creates a new temporary file beside target (never reusing or following an existing entry).
  bool Create(const std::u16string& target);
  bool Write(const void* data, std::size_t size);
  // Flushes and closes the temporary file; false when the data could not all be stored.
  bool Finish();
  // Renames the finished file to the target, replacing what is there.
  bool Commit();
  void Discard();

  const std::u16string& TemporaryPath() const { return temporary; }

 private:
  struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };

  std::u16string target;
  std::u16string temporary;
  std::unique_ptr<std::FILE, StreamCloser> stream;
};
