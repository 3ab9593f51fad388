// libFuzzer target: the bytes of one IPC connection through CFrameReader, received in chunks
// whose sizes come from the input, and every accepted message read back with IPC::CReader in
// every typed way.
//
// Input: the low 3 bits of byte 0 give the number of chunk bytes that follow; the rest is the
// connection's byte stream. Each chunk byte gives a chunk size (low 6 bits, plus one) and how
// much room to ask for (top 2 bits); the chunk bytes are used in turn. With no chunk bytes the
// stream arrives in one piece.
//
// Each result of the frame reader is compared with an independent reading of the wire rules
// (peers/ipc/README.md), so a frame that should have been refused, or one refused wrongly,
// fails as surely as a bad memory access.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame.h"
#include "ipc/ipc_reader.h"
#include "item_format.h"

namespace {

using ipc_detail::CDataAccess;
using ipc_detail::CFrameReader;
using ipc_detail::Frame;

constexpr std::size_t HEADER_SIZE = 20;
constexpr std::size_t BODY_LIMIT = 128u * 1024u;
// Items read at every position in every typed way; the rest only in the straight pass.
constexpr std::size_t SWEPT_POSITIONS = 24;
// Room multipliers: the last one makes the reader's buffer pass 1 MiB.
constexpr std::size_t ROOM_FACTORS[] = {1, 3, 256, 20000};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "ipc_frame_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct ModelItem {
  std::uint8_t type = 0;
  std::size_t offset = 0;  // of the item's data within the message
  std::uint32_t size = 0;
};

enum class Verdict { NEED_MORE, FRAME, MALFORMED };

struct ModelFrame {
  Verdict verdict = Verdict::NEED_MORE;
  std::uint16_t flags = 0;
  std::uint32_t requestId = 0;
  std::uint32_t senderId = 0;
  const std::uint8_t* body = nullptr;
  std::size_t bodySize = 0;
  std::vector<ModelItem> items;
};

bool ModelItems(const std::uint8_t* body, std::size_t size, std::vector<ModelItem>& items) {
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 8) return false;
    const std::uint8_t* header = body + at;
    if (header[1] != 0 || header[2] != 0 || header[3] != 0) return false;
    const std::uint32_t itemSize = Le32(header + 4);
    const std::size_t padded = (std::size_t{itemSize} + 3) / 4 * 4;
    if (padded > size - at - 8) return false;
    const std::uint8_t* data = header + 8;
    for (std::size_t i = itemSize; i < padded; ++i) {
      if (data[i] != 0) return false;
    }
    switch (header[0]) {
      case 1:
        if (itemSize < 1 || data[itemSize - 1] != 0) return false;
        break;
      case 2:
        if (itemSize < 2 || itemSize % 2 != 0 || data[itemSize - 1] != 0 ||
            data[itemSize - 2] != 0) {
          return false;
        }
        break;
      case 3:
        break;
      default:
        return false;
    }
    items.push_back({header[0], at + 8, itemSize});
    at += 8 + padded;
  }
  return true;
}

// What the wire rules make of the unread bytes at the front of a connection.
ModelFrame Model(const std::uint8_t* bytes, std::size_t available) {
  ModelFrame model;
  if (available < HEADER_SIZE) return model;
  const std::uint16_t flags = Le16(bytes + 6);
  const std::uint32_t bodySize = Le32(bytes + 16);
  const bool flagsKnown = flags == 0 || flags == 1 || flags == 2;
  if (std::memcmp(bytes, "NIPC", 4) != 0 || Le16(bytes + 4) != 1 || !flagsKnown ||
      bodySize > BODY_LIMIT || bodySize % 4 != 0) {
    model.verdict = Verdict::MALFORMED;
    return model;
  }
  if (available - HEADER_SIZE < bodySize) return model;
  model.body = bytes + HEADER_SIZE;
  model.bodySize = bodySize;
  if (!ModelItems(model.body, bodySize, model.items)) {
    model.verdict = Verdict::MALFORMED;
    return model;
  }
  model.verdict = Verdict::FRAME;
  model.flags = flags;
  model.requestId = Le32(bytes + 8);
  model.senderId = Le32(bytes + 12);
  return model;
}

enum Kind { STRING8, STRING16, INT, UINT, KIND_COUNT };

bool Fits(const ModelItem& item, int kind) {
  switch (kind) {
    case STRING8: return item.type == 1;
    case STRING16: return item.type == 2;
    default: return item.type == 3 && item.size == 4;
  }
}

// The public read that takes this item; false for a raw item of other than 4 bytes.
bool MatchingKind(const ModelItem& item, std::size_t index, int& kind) {
  if (item.type == 1) kind = STRING8;
  else if (item.type == 2) kind = STRING16;
  else if (item.size == 4) kind = index % 2 == 0 ? INT : UINT;
  else return false;
  return true;
}

struct MessageView {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

bool Inside(const MessageView& m, const void* p) {
  auto* q = static_cast<const std::uint8_t*>(p);
  return q >= m.begin && q < m.end;
}

// One typed read. With item set, the read must succeed exactly when the item fits the kind and
// the reader is not faulted, and must then hand out that item; a failed read leaves its output
// alone and leaves the reader faulted. With item null only memory safety is checked.
bool CheckedRead(IPC::CReader& reader, int kind, const MessageView& m, const ModelItem* item,
                 bool exact) {
  const bool expected = item != nullptr && Fits(*item, kind) && !reader.Faulted();
  const std::uint8_t* data = item != nullptr ? m.begin + item->offset : nullptr;
  bool ok = false;
  switch (kind) {
    case STRING8: {
      static const char SENTINEL[] = "untouched";
      const char* value = SENTINEL;
      ok = reader.Read(value);
      if (!ok) {
        Require(value == SENTINEL, "failed 8-bit read changed its output");
        break;
      }
      Require(Inside(m, value), "8-bit string points outside the message");
      Require(std::memchr(value, 0, static_cast<std::size_t>(
                                        m.end - reinterpret_cast<const std::uint8_t*>(value))) !=
                  nullptr,
              "8-bit string not terminated inside the message");
      if (exact) {
        Require(reinterpret_cast<const std::uint8_t*>(value) == data,
                "8-bit string is not the item's data");
      }
      break;
    }
    case STRING16: {
      static const char16_t SENTINEL[] = u"untouched";
      const char16_t* value = SENTINEL;
      ok = reader.Read(value);
      if (!ok) {
        Require(value == SENTINEL, "failed UTF-16 read changed its output");
        break;
      }
      Require(Inside(m, value), "UTF-16 string points outside the message");
      Require(reinterpret_cast<std::uintptr_t>(value) % alignof(char16_t) == 0,
              "UTF-16 string is misaligned");
      const std::size_t units =
          static_cast<std::size_t>(m.end - reinterpret_cast<const std::uint8_t*>(value)) / 2;
      Require(std::find(value, value + units, u'\0') != value + units,
              "UTF-16 string not terminated inside the message");
      if (exact) {
        Require(reinterpret_cast<const std::uint8_t*>(value) == data,
                "UTF-16 string is not the item's data");
      }
      break;
    }
    case INT:
    case UINT: {
      constexpr unsigned int SENTINEL = 0x5EED5EEDu;
      unsigned int value = SENTINEL;
      if (kind == INT) {
        int signedValue = static_cast<int>(SENTINEL);
        ok = reader.Read(signedValue);
        value = static_cast<unsigned int>(signedValue);
      } else {
        ok = reader.Read(value);
      }
      if (!ok) {
        Require(value == SENTINEL, "failed integer read changed its output");
        break;
      }
      if (exact) Require(value == Le32(data), "integer read gives another value");
      break;
    }
  }
  if (exact) Require(ok == expected, ok ? "read succeeded against the rules" : "valid read failed");
  if (!ok) Require(reader.Faulted(), "failed read left the reader unfaulted");
  return ok;
}

// After a failure: every read of every kind fails and nothing moves.
void CheckStaysFaulted(IPC::CReader& reader, const MessageView& m, bool endOfData) {
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    Require(!CheckedRead(reader, kind, m, nullptr, false), "faulted reader read again");
    Require(reader.Faulted(), "fault cleared");
    Require(reader.EndOfData() == endOfData, "failed read moved the reader");
  }
}

void CheckMessage(const CIPCData& message, const std::vector<ModelItem>& items) {
  const auto& bytes = CDataAccess::Bytes(message);
  const MessageView m{bytes.data(), bytes.data() + bytes.size()};
  const std::size_t count = items.size();

  // Straight through with the matching reads, as far as public reads reach.
  IPC::CReader reader(message);
  Require(!reader.Faulted(), "new reader is faulted");
  std::size_t readable = 0;
  for (; readable < count; ++readable) {
    Require(!reader.EndOfData(), "EndOfData with items left");
    int kind = 0;
    if (!MatchingKind(items[readable], readable, kind)) break;
    Require(CheckedRead(reader, kind, m, &items[readable], true), "matching read failed");
  }
  Require(reader.EndOfData() == (readable == count), "EndOfData disagrees with the items read");
  const ModelItem* next = readable < count ? &items[readable] : nullptr;
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    Require(!CheckedRead(reader, kind, m, next, true), "read past the last readable item");
  }
  CheckStaysFaulted(reader, m, readable == count);

  // Every kind of read at every position reached by matching reads.
  const std::size_t positions = std::min(readable, SWEPT_POSITIONS);
  for (std::size_t p = 0; p <= positions; ++p) {
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
      IPC::CReader probe(message);
      for (std::size_t q = 0; q < p; ++q) {
        int matching = 0;
        MatchingKind(items[q], q, matching);
        CheckedRead(probe, matching, m, &items[q], true);
      }
      const ModelItem* item = p < count ? &items[p] : nullptr;
      const bool ok = CheckedRead(probe, kind, m, item, true);
      Require(probe.EndOfData() == (ok ? p + 1 == count : p == count),
              "EndOfData wrong after a typed read");
      if (!ok) CheckStaysFaulted(probe, m, p == count);
    }
  }
}

// The reader over bytes that never went through validation: it may refuse them, but what it
// hands out must lie inside the message, and a fault must stick.
void CheckUnvalidated(const std::uint8_t* bytes, std::size_t size) {
  CIPCData message;
  CDataAccess::Bytes(message).assign(bytes, bytes + size);
  const auto& held = CDataAccess::Bytes(message);
  const MessageView m{held.data(), held.data() + held.size()};
  IPC::CReader reader(message);
  std::size_t at = 0;
  for (int step = 0; step < 64 && at + 8 <= size; ++step) {
    const int kind = held[at] == 1 ? STRING8 : held[at] == 2 ? STRING16 : INT;
    if (!CheckedRead(reader, kind, m, nullptr, false)) {
      CheckStaysFaulted(reader, m, reader.EndOfData());
      return;
    }
    at += 8 + (std::size_t{Le32(held.data() + at + 4)} + 3) / 4 * 4;
  }
}

void CheckFrame(const Frame& frame, const ModelFrame& model) {
  Require(frame.flags == model.flags, "flags differ");
  Require(frame.requestId == model.requestId, "request id differs");
  Require(frame.senderId == model.senderId, "sender id differs");
  Require(frame.body.GetSender() == model.senderId, "message sender differs");
  const auto& body = CDataAccess::Bytes(frame.body);
  Require(body.size() == model.bodySize &&
              (model.bodySize == 0 || std::memcmp(body.data(), model.body, model.bodySize) == 0),
          "message bytes differ from the frame body");
  // Encoding the frame again gives back the bytes it came from.
  const std::vector<std::uint8_t> encoded =
      ipc_detail::EncodeFrame(frame.flags, frame.requestId, frame.senderId, frame.body);
  Require(encoded.size() == HEADER_SIZE + model.bodySize &&
              std::memcmp(encoded.data(), model.body - HEADER_SIZE, encoded.size()) == 0,
          "the frame does not encode back to its bytes");
  CheckMessage(frame.body, model.items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunkBytes = std::min<std::size_t>(data[0] & 7u, size - 1);
  const std::uint8_t* chunks = data + 1;
  const std::uint8_t* stream = chunks + chunkBytes;
  const std::size_t streamSize = size - 1 - chunkBytes;

  CFrameReader reader;
  Frame frame;
  std::size_t received = 0;
  std::size_t consumed = 0;
  bool closed = false;
  for (std::size_t turn = 0; received < streamSize && !closed; ++turn) {
    std::size_t chunk = streamSize;
    std::size_t room = streamSize;
    if (chunkBytes != 0) {
      const std::uint8_t spec = chunks[turn % chunkBytes];
      chunk = std::min<std::size_t>((spec & 0x3Fu) + 1, streamSize - received);
      room = ((spec & 0x3Fu) + 1) * ROOM_FACTORS[spec >> 6];
    }
    std::uint8_t* space = reader.PrepareSpace(room);
    std::memset(space, 0xA5, room);  // the room asked for must really be there
    std::memcpy(space, stream + received, chunk);
    reader.Commit(chunk);
    received += chunk;

    for (;;) {
      const CFrameReader::Result result = reader.Next(frame);
      const ModelFrame model = Model(stream + consumed, received - consumed);
      if (result == CFrameReader::Result::NEED_MORE) {
        Require(model.verdict == Verdict::NEED_MORE, "reader waits for more on a decided frame");
        break;
      }
      if (result == CFrameReader::Result::MALFORMED) {
        Require(model.verdict == Verdict::MALFORMED, "reader refused a frame the rules allow");
        closed = true;
        break;
      }
      Require(model.verdict == Verdict::FRAME, "reader accepted a frame the rules refuse");
      CheckFrame(frame, model);
      consumed += HEADER_SIZE + model.bodySize;
    }
    if (!closed) {
      Require(reader.HasPartialFrame() == (consumed != received), "HasPartialFrame is wrong");
    }
  }

  CheckUnvalidated(stream, streamSize);
  return 0;
}
