// Downloads one link through the Thunder SDK module, driving its exported functions directly.
//   xldl_fetch [--limit KIB] SDK_MODULE URL SAVE_PATH
// Prints "state=S error=E bytes=N seconds=T" when the task comes to rest; exit code 0 only for a
// complete download.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "xldl/xldl_api.h"

namespace {

// Runs a single download from start to finish and reports how it ended. The exported functions are
// looked up by name, the module is initialised, the speed limit is set, and only then is the task
// record filled, created and started. main then polls the task until it completes, fails or stops,
// or until a query fails, and shuts the module down after printing the result.
template <typename Fn>
Fn Bind(platform::HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
}

// The worker's record: link, folder and file name, and the fixed fields.
bool FillParam(const std::string& url, const std::string& savePath, XlCreateTaskParam& param) {
  // Clears the whole record first, so fields that aren't set below are zero.
  std::memset(&param, 0, sizeof param);
  param.retryLimit = 5;
  param.resumeFromWorkingFile = 1;
  const std::size_t slash = savePath.rfind('/');
  // A save path without a slash is refused, since it can't be split into folder and name.
  if (slash == std::string::npos) return false;
  const std::u16string link = platform::Utf8ToWide(url);
  // "/home/a/f.bin" splits into "/home/a" and "f.bin"; for "/f.bin" the folder stays "/" instead
  // of becoming empty.
  const std::u16string folder = platform::Utf8ToWide(slash == 0 ? "/" : savePath.substr(0, slash));
  const std::u16string name = platform::Utf8ToWide(savePath.substr(slash + 1));
  // Using >= leaves one unit for the terminator that the copies below include.
  if (link.size() >= XL_URL_CAPACITY || folder.size() >= XL_PATH_CAPACITY ||
      name.size() >= XL_PATH_CAPACITY) {
    return false;
  }
  auto* raw = reinterpret_cast<unsigned char*>(&param);
  // Sizes are in bytes, two per UTF-16 unit: a 10-unit link copies 22 bytes with its terminator.
  std::memcpy(raw + offsetof(XlCreateTaskParam, url), link.c_str(), (link.size() + 1) * 2);
  std::memcpy(raw + offsetof(XlCreateTaskParam, folder), folder.c_str(), (folder.size() + 1) * 2);
  std::memcpy(raw + offsetof(XlCreateTaskParam, fileName), name.c_str(), (name.size() + 1) * 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int limit = 0;
  if (argc > 2 && std::strcmp(argv[1], "--limit") == 0) {
    // atoi gives 0 for text that isn't a number, the same value as without the option.
    limit = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 3) {
    std::fprintf(stderr, "usage: xldl_fetch [--limit KIB] SDK_MODULE URL SAVE_PATH\n");
    return 2;
  }
  platform::HMODULE module = platform::LoadLibraryEx(platform::Utf8ToWide(argv[first]),
                                                     platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[first], platform::GetLastLoadError().c_str());
    return 2;
  }
  const auto init = Bind<XL_InitFn>(module, "XL_Init");
  const auto unInit = Bind<XL_UnInitFn>(module, "XL_UnInit");
  const auto create = Bind<XL_CreateTaskFn>(module, "XL_CreateTask");
  const auto start = Bind<XL_StartTaskFn>(module, "XL_StartTask");
  const auto query = Bind<XL_QueryTaskInfoExFn>(module, "XL_QueryTaskInfoEx");
  const auto setLimit = Bind<XL_SetSpeedLimitFn>(module, "XL_SetSpeedLimit");
  // init() comes last, so it is called only when all six functions were found.
  if (!init || !unInit || !create || !start || !query || !setLimit || !init()) {
    std::fprintf(stderr, "the module is not a usable SDK\n");
    return 2;
  }
  setLimit(limit);
  auto param = std::make_unique<XlCreateTaskParam>();
  if (!FillParam(argv[first + 1], argv[first + 2], *param)) {
    std::fprintf(stderr, "link or save path does not fit the record\n");
    return 2;
  }
  // Starts after loading and initialising, so the printed time covers only the task itself.
  const auto started = std::chrono::steady_clock::now();
  const XlTaskHandle handle = create(param.get());
  start(handle);
  XlTaskInfoEx info{};
  for (;;) {
    // Reset on each round so that no value from an earlier query survives.
    std::memset(&info, 0, sizeof info);
    // If a query fails without writing the record, the task is reported as stopped and the exit
    // code is 1.
    info.state = XL_STATE_STOPPED;
    if (!query(handle, &info)) break;
    if (info.state == XL_STATE_COMPLETE || info.state == XL_STATE_FAILED ||
        info.state == XL_STATE_STOPPED) {
      break;
    }
    // The pause bounds the CPU used for polling, but can add about 2 ms to the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("state=%d error=%d bytes=%lld seconds=%.3f\n", info.state, info.errorCode,
              static_cast<long long>(info.downloaded), seconds);
  unInit();
  // info is a local copy, so it is still readable after the module is shut down.
  return info.state == XL_STATE_COMPLETE ? 0 : 1;
}
