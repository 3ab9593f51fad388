/*
 * Encodes values as typed items at the end of a message's byte buffer. The Write overloads check
 * their argument and settle a type and byte count; Append does the bounds check and the copy. A
 * false return leaves the message as it was.
 */
#include "ipc/ipc_writer.h"

#include <cstring>
#include <new>
#include <string>

#include "item_format.h"

namespace IPC {

using ipc_detail::CDataAccess;

CWriter::CWriter(CIPCData& data) : data(data) {}

bool CWriter::Append(std::uint8_t type, const void* bytes, std::size_t size) {
  auto& all = CDataAccess::Bytes(data);
  std::size_t encoded = ipc_detail::ITEM_HEADER_SIZE + ipc_detail::PaddedSize(size);
  // The size test comes first because a huge size could wrap encoded to a small number.
  if (size > ipc_detail::MAX_BODY_SIZE || encoded > ipc_detail::MAX_BODY_SIZE - all.size()) {
    return false;
  }
  try {
    std::size_t start = all.size();
    // The zero fill matters: header bytes 1 to 3 and the padding are not written again, and
    // ValidateItems rejects non-zero ones. Text "abcd" has size 5 and takes 8 + 8 = 16 bytes.
    all.resize(start + encoded, 0);
    std::uint8_t* item = all.data() + start;
    item[0] = type;
    ipc_detail::StoreLE32(item + 4, static_cast<std::uint32_t>(size));
    if (size != 0) std::memcpy(item + ipc_detail::ITEM_HEADER_SIZE, bytes, size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CWriter::Write(const char* text) {
  if (text == nullptr) return false;
  return Append(ipc_detail::ITEM_STRING8, text, std::strlen(text) + 1);
}

bool CWriter::Write(const char16_t* text) {
  if (text == nullptr) return false;
  std::size_t units = std::char_traits<char16_t>::length(text) + 1;
  return Append(ipc_detail::ITEM_STRING16, text, units * sizeof(char16_t));
}

bool CWriter::Write(const void* bytes, int size) {
  if (size < 0 || (size > 0 && bytes == nullptr)) return false;
  return Append(ipc_detail::ITEM_RAW, bytes, static_cast<std::size_t>(size));
}

bool CWriter::Write(int value) { return Write(static_cast<unsigned int>(value)); }

bool CWriter::Write(unsigned int value) {
  std::uint8_t bytes[4];
  ipc_detail::StoreLE32(bytes, value);
  return Append(ipc_detail::ITEM_RAW, bytes, sizeof bytes);
}

}  // namespace IPC
