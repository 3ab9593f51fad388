// A C stream over a descriptor that the transfer core's checked open gave (transfer/file_calls.h):
// the working file is opened by that one rule, and written through the stream's buffer.
#pragma once

#include <cstdio>

// A stream for writes that owns fd from then on; null with errno set (fd is then still the
// caller's). Nothing is cut or moved: the stream writes where the descriptor stands.
std::FILE* OpenStdFile(int fd);
