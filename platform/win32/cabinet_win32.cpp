// The Win32 side of the cabinet iterator (platform/cabinet_backend.h): cabinets opened through
// OpenFileStream (wide names, regular files only), failures read from the thread's last error.
#include "platform/win32/windows_api.h"
#include "platform/cabinet_backend.h"

#include "platform/code_page.h"
#include "platform/file_stream.h"
#include "platform/last_error.h"

namespace platform::cabinet {

std::FILE* OpenForReading(const char* utf8Path) {
  return OpenFileStream(Utf8ToWide(utf8Path), "rb");
}

void ForgetFileFailure() { SetLastError(ERROR_SUCCESS); }

DWORD FileFailure() { return GetLastError(); }

}  // namespace platform::cabinet
