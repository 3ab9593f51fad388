// A file written under a temporary name in its target's folder, held open as a confined folder
// so that the file and its rename stay in that folder. It takes the target's name only on
// Commit; otherwise the destructor removes it, so an interrupted or rejected write leaves no file
// that looks complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/confined_folder.h"

class CPendingFile {
 public:
  CPendingFile() = default;
  ~CPendingFile();
  CPendingFile(const CPendingFile&) = delete;
  CPendingFile& operator=(const CPendingFile&) = delete;

  // Creates a new temporary file in folder for the target name (never reusing or following an
  // existing entry). folderPath is the folder's path with a trailing separator.
  bool Create(platform::CConfinedFolder folder, const std::u16string& folderPath,
              const std::u16string& name);
  bool Write(const void* data, std::size_t size);
  // Flushes and closes the temporary file; false when the data could not all be stored.
  bool Finish();
  // Renames the finished file to the target, replacing what is there.
  bool Commit();
  void Discard();

  const std::u16string& TemporaryPath() const { return temporaryPath; }

 private:
  struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };

  platform::CConfinedFolder folder;
  std::u16string name;
  std::u16string temporaryName;
  std::u16string temporaryPath;
  std::unique_ptr<std::FILE, StreamCloser> stream;
};
