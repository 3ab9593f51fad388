// Appends items to a message in call order. Each Write returns false and appends nothing when
// the item cannot be added (null string, negative size, message would exceed the size limit,
// out of memory).
#pragma once

#include "ipc/ipc_data.h"

namespace IPC {

class CWriter {
 public:
  // The message must outlive the writer.
  explicit CWriter(CIPCData& data);
  CWriter(const CWriter&) = delete;
  CWriter& operator=(const CWriter&) = delete;

  // An 8-bit / UTF-16 string item; the terminating NUL travels with it.
  bool Write(const char* text);
  bool Write(const char16_t* text);
  // A raw item of size bytes (size 0 is an empty raw item).
  bool Write(const void* bytes, int size);
  // A raw item of 4 bytes, little-endian.
  bool Write(int value);
  bool Write(unsigned int value);

 private:
  bool Append(std::uint8_t type, const void* bytes, std::size_t size);

  CIPCData& data;
};

}  // namespace IPC
