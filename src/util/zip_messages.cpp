/*
 * Formats printf-style lines and passes them to the sink, with standard output as the ready-made
 * one.
 */
#include "util/zip_messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void PrintToStandardOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintZipMessage(const ZipMessageSink& sink, const char* format, ...) {
  if (!sink) return;
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf consumes args, so a second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string line;
  if (length < 0) {
    va_end(again);
    return;
  }
  // A length of 512 does not fit, because the terminator needs a byte too.
  if (static_cast<std::size_t>(length) < sizeof small) {
    line.assign(small, static_cast<std::size_t>(length));
  } else {
    line.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    line.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  sink(line);
}
