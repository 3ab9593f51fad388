#include "errno_text.h"

#include <cstring>

namespace ipc_detail {

std::string ErrnoText(int error) {
  char buffer[128];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace ipc_detail
