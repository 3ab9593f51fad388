#include "system_error_text.h"

namespace ipc_detail {

std::string SystemErrorText(DWORD error) {
  char buffer[256];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                        buffer[length - 1] == ' ' || buffer[length - 1] == '.')) {
    --length;
  }
  std::string code = "error " + std::to_string(error);
  return length == 0 ? code : std::string(buffer, length) + " (" + code + ")";
}

bool IsShortOfResources(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
         error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_TOO_MANY_OPEN_FILES ||
         error == ERROR_COMMITMENT_LIMIT;
}

}  // namespace ipc_detail
