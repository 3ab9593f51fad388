// libFuzzer target: arbitrary bytes as a ZIP archive through UnzipToFolder.
#include <cstddef>
#include <cstdint>

#include "unzip_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunUnzipFuzzInput(data, size);
  return 0;
}
