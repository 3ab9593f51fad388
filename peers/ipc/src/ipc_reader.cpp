/*
 * Reads a message's items in order, each Read asking for one type at the current position. Take
 * matches the type and steps past the item, and the typed reads add their own checks on size and
 * terminator. A failed string or integer read sets faulted, after which every read fails; a raw
 * read that finds another type does not, so the caller can still try that type.
 */
#include "ipc/ipc_reader.h"

#include <cstring>

#include "item_format.h"

namespace IPC {

using ipc_detail::CDataAccess;

CReader::CReader(const CIPCData& data) : data(data) {}

bool CReader::Take(std::uint8_t type, const std::uint8_t*& bytes, std::uint32_t& size) {
  if (faulted) return false;
  const auto& all = CDataAccess::Bytes(data);
  ipc_detail::ItemView item;
  if (!ipc_detail::ParseItem(all.data(), all.size(), position, item) || item.type != type) {
    return false;
  }
  bytes = item.data;
  size = item.size;
  position = item.next;
  return true;
}

bool CReader::Read(const char*& value) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  // Messages of this library are validated on arrival; the terminator check guards messages
  // whose bytes never went through validation.
  if (!Take(ipc_detail::ITEM_STRING8, bytes, size) || size == 0 || bytes[size - 1] != 0) {
    Throw();
    return false;
  }
  // Points into the message's own bytes, so it is good only while the message lives unchanged.
  value = reinterpret_cast<const char*>(bytes);
  return true;
}

bool CReader::Read(const char16_t*& value) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  // The smallest valid item is the two-byte terminator alone; the size test also keeps size - 2
  // from wrapping below zero.
  if (!Take(ipc_detail::ITEM_STRING16, bytes, size) || size < 2 || size % 2 != 0 ||
      bytes[size - 1] != 0 || bytes[size - 2] != 0) {
    Throw();
    return false;
  }
  value = reinterpret_cast<const char16_t*>(bytes);
  return true;
}

bool CReader::Read(const void*& bytes, int& size) {
  const std::uint8_t* itemBytes = nullptr;
  std::uint32_t itemSize = 0;
  if (!Take(ipc_detail::ITEM_RAW, itemBytes, itemSize)) return false;
  bytes = itemBytes;
  size = static_cast<int>(itemSize);  // items are at most 64 MiB
  return true;
}

bool CReader::Read(int& value) {
  unsigned int raw = 0;
  if (!Read(raw)) return false;
  value = static_cast<int>(raw);
  return true;
}

bool CReader::Read(unsigned int& value) {
  const void* bytes = nullptr;
  int size = 0;
  // A raw item of 6 bytes passes the raw read, which steps past it, before the size test fails;
  // the saved position undoes that step.
  std::size_t before = position;
  if (!Read(bytes, size) || size != 4) {
    position = before;  // a failed read never moves
    Throw();
    return false;
  }
  value = ipc_detail::LoadLE32(static_cast<const std::uint8_t*>(bytes));
  return true;
}

// Ignores faulted: after a fault the position stands still, so a loop waiting for the end must
// also stop on a failed read.
bool CReader::EndOfData() const { return position >= CDataAccess::Bytes(data).size(); }

// Raises no C++ exception; it sets the flag that Take tests first.
void CReader::Throw() { faulted = true; }

}  // namespace IPC
