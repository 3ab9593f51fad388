// Module images for the library loader: a PE file whose ".elfso" section carries an ELF shared
// object. The object is copied out into a sealed anonymous file and loaded from there.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::posix {

struct ExtractedObject {
  int fd = -1;            // the sealed anonymous file; the caller owns it
  std::string loadPath;   // "/proc/self/fd/N", for dlopen
  DWORD code = 0;         // on failure: the last-error code
  std::string reason;     // on failure: why
};

// Checks the PE structure of the open file and copies its embedded ELF object out. Every
// header field is checked against the file before use; a malformed image gives an error, never
// a read outside the file.
ExtractedObject ExtractModuleImageObject(int imageFd);

// After the last dlclose of an object loaded from loadPath: closes fd unless the system keeps
// the object loaded (an object marked "no delete"), whose name must then stay unique.
void ReleaseModuleImageObject(int fd, const std::string& loadPath);

}  // namespace platform::posix
