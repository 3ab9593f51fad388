// Downloads one link through the SDK in a process of its own, for the tests that kill a
// download or run it in another mount namespace.
//   xldl_test_child URL SAVE_PATH LIMIT_KIB SEED [SPARE_DESCRIPTORS]
// With SPARE_DESCRIPTORS the process may open only that many more descriptors than it holds
// at the start (Linux), and the task retries once.
// Prints "state=S error=E td=BYTES prefix_ok=0|1 reason=TEXT": the working file's size, whether
// its bytes are the served content's first bytes, and the failure reason (to the line's end).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "descriptor_limit.h"
#include "sdk_test_support.h"
#include "test_content.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  const std::string savePath = argv[2];
  if (!XL_Init()) return 3;
  XL_SetSpeedLimit(std::atoi(argv[3]));
  if (argc == 6 && !LimitDescriptors(std::atoi(argv[5]))) return 4;
  const XlTaskHandle handle = CreateSdkTask(argv[1], savePath, argc == 6 ? 1 : 5);
  XL_StartTask(handle);
  const XlTaskInfoEx info = WaitUntilAtRest(handle, std::chrono::minutes(5));
  const std::string working = ReadAll(savePath + ".td");
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  bool prefixOk = true;
  for (std::size_t i = 0; i < working.size() && prefixOk; ++i) {
    prefixOk = working[i] == ContentByte(i, seed);
  }
  std::printf("state=%d error=%d td=%lld prefix_ok=%d reason=%s\n", info.state, info.errorCode,
              static_cast<long long>(FileSize(savePath + ".td")), prefixOk ? 1 : 0,
              FailReasonOf(handle).c_str());
  XL_UnInit();
  return 0;
}
