/*
 * Builds outgoing frames and cuts received bytes back into frames. On the receiving side
 * PrepareSpace gives room, Commit counts what arrived in it, and Next consumes one frame; a single
 * read may hold several, so Next has to be repeated until it returns something other than FRAME.
 * The bytes from start up to end are received but not yet consumed.
 */
#include "frame.h"

#include <cstring>

#include "item_format.h"

namespace ipc_detail {
namespace {

constexpr std::uint16_t KNOWN_FLAGS = FLAG_WANTS_REPLY | FLAG_IS_REPLY;
constexpr std::size_t LARGE_BUFFER = 1024 * 1024;

std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void StoreLE16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void EncodeFrameHeader(std::uint8_t (&header)[FRAME_HEADER_SIZE], std::uint16_t flags,
                       std::uint32_t requestId, std::uint32_t senderId, std::size_t bodySize) {
  std::uint8_t* h = header;
  StoreLE32(h, FRAME_MAGIC);
  StoreLE16(h + 4, FRAME_VERSION);
  StoreLE16(h + 6, flags);
  StoreLE32(h + 8, requestId);
  StoreLE32(h + 12, senderId);
  StoreLE32(h + 16, static_cast<std::uint32_t>(bodySize));
}

std::vector<std::uint8_t> EncodeFrame(std::uint16_t flags, std::uint32_t requestId,
                                      std::uint32_t senderId, const CIPCData& body) {
  const auto& items = CDataAccess::Bytes(body);
  std::uint8_t header[FRAME_HEADER_SIZE];
  EncodeFrameHeader(header, flags, requestId, senderId, items.size());
  std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + items.size());
  std::memcpy(frame.data(), header, FRAME_HEADER_SIZE);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!items.empty()) std::memcpy(frame.data() + FRAME_HEADER_SIZE, items.data(), items.size());
  return frame;
}

// The returned pointer holds only until the next call, which may move the bytes or reallocate the
// buffer.
std::uint8_t* CFrameReader::PrepareSpace(std::size_t minSpace) {
  if (start == end) {
    start = end = 0;
    // Give back the room a large message needed once it has been handed on.
    if (buffer.size() > LARGE_BUFFER) std::vector<std::uint8_t>().swap(buffer);
  } else if (start > 0 && buffer.size() - end < minSpace) {
    // Reuses the consumed room before growing. With size 200, start 100, end 160 and minSpace 64,
    // only 40 bytes are free; moving the 60 waiting bytes to the front frees 140, so no resize
    // follows.
    std::memmove(buffer.data(), buffer.data() + start, end - start);
    end -= start;
    start = 0;
  }
  if (buffer.size() - end < minSpace) buffer.resize(end + minSpace);
  return buffer.data() + end;
}

void CFrameReader::Commit(std::size_t count) { end += count; }

CFrameReader::Result CFrameReader::Next(Frame& frame) {
  std::size_t available = end - start;
  if (available < FRAME_HEADER_SIZE) return Result::NEED_MORE;
  const std::uint8_t* h = buffer.data() + start;
  std::uint16_t flags = LoadLE16(h + 6);
  std::uint32_t bodySize = LoadLE32(h + 16);
  // Judged as soon as the header is there, so an oversized body is refused before its bytes are
  // collected. A frame with both flags set is refused too.
  if (LoadLE32(h) != FRAME_MAGIC || LoadLE16(h + 4) != FRAME_VERSION ||
      (flags & ~KNOWN_FLAGS) != 0 || flags == KNOWN_FLAGS || bodySize > MAX_BODY_SIZE ||
      bodySize % 4 != 0) {
    return Result::MALFORMED;
  }
  // start has not moved, so the next call parses the same header again with more bytes behind it.
  if (available - FRAME_HEADER_SIZE < bodySize) return Result::NEED_MORE;
  const std::uint8_t* body = h + FRAME_HEADER_SIZE;
  if (!ValidateItems(body, bodySize)) return Result::MALFORMED;
  frame.flags = flags;
  frame.requestId = LoadLE32(h + 8);
  frame.senderId = LoadLE32(h + 12);
  auto& bytes = CDataAccess::Bytes(frame.body);
  bytes.assign(body, body + bodySize);
  CDataAccess::SetSender(frame.body, frame.senderId);
  start += FRAME_HEADER_SIZE + bodySize;
  return Result::FRAME;
}

}  // namespace ipc_detail
