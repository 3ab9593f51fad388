// The encoding of a message's items, the same in memory and on the wire.
//
// Each item: type (1 byte), 3 zero bytes, size (4 bytes, little-endian), the data, then zero
// padding to a multiple of 4. The data of every item therefore starts 4-byte aligned within the
// message, so a UTF-16 string can be handed out as a char16_t pointer. Strings carry their
// terminating NUL in the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ipc/ipc_data.h"

namespace ipc_detail {

constexpr std::uint8_t ITEM_STRING8 = 1;
constexpr std::uint8_t ITEM_STRING16 = 2;
constexpr std::uint8_t ITEM_RAW = 3;

constexpr std::size_t ITEM_HEADER_SIZE = 8;
// Largest encoded message (all items with their headers), and so the most a sender can make a
// receiver hold for one frame. The largest real messages are about 30 KiB: a status report whose
// JSON escapes every character of a 2,083-character link and a 260-character path as \uXXXX,
// in UTF-16; a start command with such a link is a third of that. Four times that leaves room.
constexpr std::size_t MAX_BODY_SIZE = 128u * 1024u;

constexpr std::size_t PaddedSize(std::size_t size) { return (size + 3u) & ~std::size_t{3}; }

std::uint32_t LoadLE32(const std::uint8_t* p);
void StoreLE32(std::uint8_t* p, std::uint32_t value);

// One item found in an encoded message.
struct ItemView {
  std::uint8_t type = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::size_t next = 0;  // offset of the following item
};

// Reads the item at offset; false when there is none or it does not fit in the bytes.
// Checks only the framing, not the content.
bool ParseItem(const std::uint8_t* bytes, std::size_t length, std::size_t offset, ItemView& item);

// Whether bytes are a well-formed sequence of items: known types, sizes inside the message,
// zero header and padding bytes, strings NUL-terminated (UTF-16 strings of even size).
bool ValidateItems(const std::uint8_t* bytes, std::size_t length);

// Reaches into a message for the library's own code.
struct CDataAccess {
  static std::vector<std::uint8_t>& Bytes(CIPCData& data) { return data.bytes; }
  static const std::vector<std::uint8_t>& Bytes(const CIPCData& data) { return data.bytes; }
  static void SetSender(CIPCData& data, unsigned int sender) { data.sender = sender; }
};

}  // namespace ipc_detail
