#include "open_std_file.h"

std::FILE* OpenStdFile(int fd) { return ::fdopen(fd, "wb"); }
