// libFuzzer target: the signature check over arbitrary bytes taken as a file.
#include <cstddef>
#include <cstdint>

#include "sigcheck/kv_check_certificate.h"
#include "sigcheck/memory_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CMemoryImageFile file(data, size);
  std::uint8_t buffer[SIGNATURE_BUFFER_SIZE];
  SignatureInfo info;
  info.buffer = buffer;
  info.bufferSize = sizeof(buffer);
  std::uint32_t result = 0;
  CheckFileSignature(file, &result, &info);
  // Attribute texts must stay readable whatever the entry claimed.
  for (const std::uint8_t* text : {info.text4, info.text5, info.text6, info.text7}) {
    (void)AttributeText(text);
  }
  // The path without a result stops after parsing; a small buffer takes the status-2 path.
  SignatureInfo small;
  std::uint8_t smallBuffer[64];
  small.buffer = smallBuffer;
  small.bufferSize = sizeof(smallBuffer);
  CheckFileSignature(file, nullptr, &small);
  return 0;
}
