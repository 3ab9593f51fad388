#include "open_std_file.h"

#include <fcntl.h>
#include <io.h>

// Binary at the descriptor too: the runtime translates line ends per descriptor.
std::FILE* OpenStdFile(int fd) {
  if (::_setmode(fd, _O_BINARY) == -1) return nullptr;
  return ::_fdopen(fd, "wb");
}
