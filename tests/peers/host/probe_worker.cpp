// A stand-in for the worker library, for the host's tests: RunProcess writes the command line it
// was given, as UTF-8, to the file that NUVO_HOST_PROBE_RECORD names, and returns 42.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utf_codec.h"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int RunProcess(int, const char16_t* commandLine) {
  const char* record = std::getenv("NUVO_HOST_PROBE_RECORD");
  if (record == nullptr) return 1;
  std::FILE* file = std::fopen(record, "wb");
  if (file == nullptr) return 2;
  const std::string text = utf::Utf16ToUtf8(commandLine);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return 42;
}
