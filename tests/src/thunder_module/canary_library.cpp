// A library that reports what of it ran: its constructor and its "InitLibs" append a line to
// the file named by NUVO_CANARY_FILE. Built twice with different CANARY_ANSWER values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Note(const char* what) {
  const char* path = std::getenv("NUVO_CANARY_FILE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %d\n", what, CANARY_ANSWER);
    std::fclose(file);
  }
}

__attribute__((constructor)) void OnLoad() { Note("load"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int CanaryAnswer() { return CANARY_ANSWER; }

extern "C" __attribute__((visibility("default"))) std::int32_t InitLibs(std::uint32_t* table) {
  Note("init");
  return table != nullptr && table[0] == 256 ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) std::int32_t CreateObject(const void*, void** object) {
  if (object != nullptr) *object = nullptr;
  return -1;
}
