// The child the support suite starts: one small program that behaves the same on every system,
// so that the child-process helper is tested with the same assertions everywhere.
//   exit <n>          ends with exit code n
//   signal            raises SIGTERM
//   wait              sleeps for ten minutes
//   printenv <name>…  prints the value of each variable that is set, one a line
//   pwd               prints the working folder
//   args <arg>…       prints each argument as received, one a line
//   say <out> <err>   prints out on standard output and err on standard error
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "signal") {
    std::raise(SIGTERM);
    return 1;
  }
  if (mode == "wait") {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  }
  if (mode == "printenv") {
    for (int i = 2; i < argc; ++i) {
      if (const char* value = std::getenv(argv[i])) std::printf("%s\n", value);
    }
    return 0;
  }
  if (mode == "pwd") {
    std::printf("%s\n", std::filesystem::current_path().string().c_str());
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (mode == "say" && argc > 3) {
    std::printf("%s\n", argv[2]);
    std::fprintf(stderr, "%s\n", argv[3]);
    return 0;
  }
  std::fprintf(stderr, "support_test_child: unknown mode\n");
  return 2;
}
