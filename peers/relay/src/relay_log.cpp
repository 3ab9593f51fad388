/*
 * Formats the figures of an ended task as one line and appends it to the log file, falling back to
 * standard error when the variable is unset or empty or the file cannot be opened.
 */
#include "relay_log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string FormatTaskEnd(const TaskEndLine& line) {
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.3f", line.seconds);
  return "nuvo-relay task=" + std::to_string(line.handle) + " end=" + line.end +
         " path=" + (line.swarm ? "swarm" : "http") + " size=" + std::to_string(line.size) +
         " peers=" + std::to_string(line.figures.fromPeers) +
         " webseed=" + std::to_string(line.figures.fromWebSeed) +
         " twice=" + std::to_string(line.figures.fetchedTwice) +
         " banned=" + std::to_string(line.figures.bannedPeers) + " seconds=" + seconds + "\n";
}

void LogTaskEnd(const TaskEndLine& line) {
  const std::string text = FormatTaskEnd(line);
  // Held across the lookup, the opening and the write, so lines from transfer threads that end
  // together do not mix.
  std::lock_guard<std::mutex> lock(LogLock());
  const char* path = std::getenv("NUVO_RELAY_LOG");
  if (path != nullptr && *path != '\0') {
    // Opened anew for each line and closed on leaving this block, so no descriptor is kept between
    // tasks.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "ab"));
    if (file) {
      std::fwrite(text.data(), 1, text.size(), file.get());
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}
