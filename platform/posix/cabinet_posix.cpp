// The POSIX side of the cabinet iterator (platform/cabinet_backend.h): cabinets opened with
// fopen, failures read from errno.
#include <cerrno>
#include <cstdio>

#include "platform/cabinet_backend.h"
#include "platform/last_error.h"

namespace platform::cabinet {

std::FILE* OpenForReading(const char* utf8Path) { return std::fopen(utf8Path, "rbe"); }

void ForgetFileFailure() { errno = 0; }

DWORD FileFailure() {
  const int error = errno;
  if (error == 0) return ERROR_SUCCESS;
  SetLastErrorFromErrno(error);
  return GetLastError();
}

}  // namespace platform::cabinet
