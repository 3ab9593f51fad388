// Reads the items of a message in order. Every read either returns the next item and moves on,
// or fails without moving. A failed read faults the reader (Throw); after a fault every further
// read fails too, so a decoder keeps what it read before the fault and nothing after it. No C++
// exception is ever thrown.
#pragma once

#include "ipc/ipc_data.h"

namespace IPC {

class CReader {
 public:
  // The message must outlive the reader and every pointer the reader hands out.
  explicit CReader(const CIPCData& data);
  CReader(const CReader&) = delete;
  CReader& operator=(const CReader&) = delete;

  // The next item as an 8-bit / UTF-16 string, NUL-terminated, pointing into the message.
  // False (value untouched) when the next item is missing or of another type.
  bool Read(const char*& value);
  bool Read(const char16_t*& value);

  // The next item as a 32-bit integer: a raw item of exactly 4 bytes, little-endian. Any other
  // item faults the reader; value is left untouched and the call returns false.
  bool Read(int& value);
  bool Read(unsigned int& value);

  // True when every item has been consumed.
  bool EndOfData() const;

  // True once a read has failed.
  bool Faulted() const { return faulted; }

 private:
  // The next raw item's bytes and size.
  bool Read(const void*& bytes, int& size);
  // The failure signal: marks the reader faulted and returns.
  void Throw();
  // Takes the next item when it has the given type.
  bool Take(std::uint8_t type, const std::uint8_t*& data, std::uint32_t& size);

  const CIPCData& data;
  std::size_t position = 0;
  bool faulted = false;
};

}  // namespace IPC
