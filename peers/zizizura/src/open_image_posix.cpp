#include "open_image.h"

#include "platform/utf_codec.h"

namespace zizizura {

// File names are bytes here; the client's are UTF-8.
std::FILE* OpenImageForReading(const std::u16string& path) {
  return std::fopen(utf::Utf16ToUtf8(path).c_str(), "rbe");
}

}  // namespace zizizura
