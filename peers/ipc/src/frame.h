// Frames on an IPC connection: a fixed header, then the message's items.
//
// Header (20 bytes, little-endian): magic "NIPC", version (2 bytes), flags (2 bytes), request id,
// sender endpoint id, body size. A frame that breaks any rule ends its connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ipc/ipc_data.h"

namespace ipc_detail {

constexpr std::uint32_t FRAME_MAGIC = 0x4350494E;  // "NIPC" in byte order
constexpr std::uint16_t FRAME_VERSION = 1;
constexpr std::size_t FRAME_HEADER_SIZE = 20;

constexpr std::uint16_t FLAG_WANTS_REPLY = 0x0001;
constexpr std::uint16_t FLAG_IS_REPLY = 0x0002;

struct Frame {
  std::uint16_t flags = 0;
  std::uint32_t requestId = 0;
  std::uint32_t senderId = 0;
  CIPCData body;
};

// The header of a frame whose body has bodySize bytes.
void EncodeFrameHeader(std::uint8_t (&header)[FRAME_HEADER_SIZE], std::uint16_t flags,
                       std::uint32_t requestId, std::uint32_t senderId, std::size_t bodySize);

// The frame's bytes: header then the message's items. Throws std::bad_alloc.
std::vector<std::uint8_t> EncodeFrame(std::uint16_t flags, std::uint32_t requestId,
                                      std::uint32_t senderId, const CIPCData& body);

// Cuts frames out of the bytes received on one connection.
class CFrameReader {
 public:
  enum class Result { NEED_MORE, FRAME, MALFORMED };

  // Room for at least minSpace more received bytes; Commit says how many arrived.
  std::uint8_t* PrepareSpace(std::size_t minSpace);
  void Commit(std::size_t count);

  // The next complete frame, if any. After MALFORMED the connection must be closed.
  Result Next(Frame& frame);

  // Whether part of a frame is waiting for more bytes.
  bool HasPartialFrame() const { return end != start; }

 private:
  std::vector<std::uint8_t> buffer;
  std::size_t start = 0;  // first byte not yet consumed
  std::size_t end = 0;    // one past the last received byte
};

}  // namespace ipc_detail
