// Takes the named mutex given as its one argument, says "owned" or "refused" on a line, then
// waits to be killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/code_page.h"
#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::CNamedMutex mutex(platform::Utf8ToWide(argv[1]));
  std::puts(mutex.IsValid() && !mutex.AlreadyExisted() ? "owned" : "refused");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
