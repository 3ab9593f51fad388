// A folder below a trusted root, reached without following any symbolic link and held open.
// What is created, renamed or removed through it lands in that very folder, even when a folder
// on the way is swapped for a link after the walk. Names are single components (no separator).
// Move-only; the handle closes with the object. Any thread; blocking file-system calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

enum class FolderWalk {
  OPENED,
  THROUGH_LINK,  // the root or a folder on the way is a symbolic link: nothing done from there on
  FAILED,        // missing (and not to be created), not a folder, or cannot be made; last error set
};

// What Enter does with a component that is missing or is not a folder.
enum class FolderCreation {
  OPEN_ONLY,               // fails
  CREATE,                  // makes a missing folder; a file in the way fails
  CREATE_REPLACING_FILES,  // also deletes a file in the way, read-only or not
};

class NUVO_PLATFORM_API CConfinedFolder {
 public:
  CConfinedFolder() = default;
  ~CConfinedFolder();
  CConfinedFolder(CConfinedFolder&& other) noexcept;
  CConfinedFolder& operator=(CConfinedFolder&& other) noexcept;
  CConfinedFolder(const CConfinedFolder&) = delete;
  CConfinedFolder& operator=(const CConfinedFolder&) = delete;

  // Opens root itself; the path above it is trusted as it resolves now.
  FolderWalk OpenRoot(const std::u16string& root);

  // Opens the folder that components name below this one, one component at a time, creating as
  // creation says. A link is never followed, deleted or replaced.
  FolderWalk Enter(const std::vector<std::u16string>& components, FolderCreation creation,
                   CConfinedFolder& result) const;

  bool IsOpen() const { return handle >= 0; }

  // A new file in this folder; nullptr (last error set) when anything, a link included, is
  // already there. The stream belongs to the caller and is not inherited by child processes.
  std::FILE* CreateNewFile(const std::u16string& name) const;
  // Renames within this folder, replacing what is at to (a link there is replaced, not followed).
  BOOL RenameReplace(const std::u16string& from, const std::u16string& to) const;
  BOOL RemoveFile(const std::u16string& name) const;

 private:
  std::intptr_t handle = -1;
};

}  // namespace platform
