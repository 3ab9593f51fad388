/*
 * Decodes and checks the items that messages are made of. ParseItem reads one header, makes sure
 * that data and padding lie inside the buffer, and yields the offset of the next item;
 * ValidateItems follows those offsets to the end. ValidContent relies on ParseItem having
 * succeeded, since it reads padding and string ends without checking the buffer's length.
 */
#include "item_format.h"

namespace ipc_detail {

std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLE32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

bool ParseItem(const std::uint8_t* bytes, std::size_t length, std::size_t offset, ItemView& item) {
  if (offset > length || length - offset < ITEM_HEADER_SIZE) return false;
  const std::uint8_t* header = bytes + offset;
  std::uint32_t size = LoadLE32(header + 4);
  std::size_t room = length - offset - ITEM_HEADER_SIZE;
  // The padding must fit too: with 6 bytes of room a size of 5 passes the first test, but its
  // padded 8 does not.
  if (size > room || PaddedSize(size) > room) return false;
  item.type = header[0];
  item.data = header + ITEM_HEADER_SIZE;
  item.size = size;
  item.next = offset + ITEM_HEADER_SIZE + PaddedSize(size);
  return true;
}

namespace {

bool ValidContent(const std::uint8_t* header, const ItemView& item) {
  if (header[1] != 0 || header[2] != 0 || header[3] != 0) return false;
  for (std::size_t i = item.size; i < PaddedSize(item.size); ++i) {
    if (item.data[i] != 0) return false;
  }
  switch (item.type) {
    case ITEM_STRING8:
      return item.size >= 1 && item.data[item.size - 1] == 0;
    case ITEM_STRING16:
      return item.size >= 2 && item.size % 2 == 0 && item.data[item.size - 1] == 0 &&
             item.data[item.size - 2] == 0;
    case ITEM_RAW:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ValidateItems(const std::uint8_t* bytes, std::size_t length) {
  if (length > MAX_BODY_SIZE) return false;
  std::size_t offset = 0;
  // Each item moves offset on by at least its 8-byte header, so the loop ends; an empty message is
  // valid.
  while (offset < length) {
    ItemView item;
    if (!ParseItem(bytes, length, offset, item)) return false;
    if (!ValidContent(bytes + offset, item)) return false;
    offset = item.next;
  }
  return true;
}

}  // namespace ipc_detail
