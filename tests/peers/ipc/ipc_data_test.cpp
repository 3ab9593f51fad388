// Items, reader and writer rules, and the frame rules, in one process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "ipc/ipc_channel.h"
#include "item_format.h"

namespace {

using ipc_detail::CDataAccess;
using ipc_detail::CFrameReader;
using ipc_detail::Frame;

const std::vector<std::uint8_t>& Bytes(const CIPCData& data) { return CDataAccess::Bytes(data); }

TEST(IpcReaderWriter, EveryItemTypeRoundTripsInOrder) {
  std::vector<unsigned char> blob(1000);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7);
  CIPCData data;
  {
    IPC::CWriter writer(data);
    ASSERT_TRUE(writer.Write("IPC_Process_OnDownStart"));
    ASSERT_TRUE(writer.Write(u"t\u00e4sk-\u4e2d\U0001F600"));
    ASSERT_TRUE(writer.Write(-5));
    ASSERT_TRUE(writer.Write(0xFFFFFFFFu));
    ASSERT_TRUE(writer.Write(""));
    ASSERT_TRUE(writer.Write(u"x"));  // odd length in units: checks the padding before the next
    ASSERT_TRUE(writer.Write(blob.data(), static_cast<int>(blob.size())));
    ASSERT_TRUE(writer.Write(u""));
  }
  CIPCData copy = data;  // a copy reads the same and points into itself
  IPC::CReader reader(copy);
  const char* name = nullptr;
  const char16_t* wide = nullptr;
  int negative = 0;
  unsigned int all = 0;
  const char* empty = nullptr;
  const char16_t* x = nullptr;
  ASSERT_TRUE(reader.Read(name));
  EXPECT_STREQ(name, "IPC_Process_OnDownStart");
  ASSERT_TRUE(reader.Read(wide));
  EXPECT_EQ(std::u16string(wide), u"t\u00e4sk-\u4e2d\U0001F600");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % alignof(char16_t), 0u);
  ASSERT_TRUE(reader.Read(negative));
  EXPECT_EQ(negative, -5);
  ASSERT_TRUE(reader.Read(all));
  EXPECT_EQ(all, 0xFFFFFFFFu);
  ASSERT_TRUE(reader.Read(empty));
  EXPECT_STREQ(empty, "");
  ASSERT_TRUE(reader.Read(x));
  EXPECT_EQ(std::u16string(x), u"x");
  EXPECT_FALSE(reader.EndOfData());
  // The blob is raw and not 4 bytes, so it can only be skipped by failing; check its encoding.
  const auto& bytes = Bytes(copy);
  const std::uint8_t* base = bytes.data();
  EXPECT_GE(reinterpret_cast<const std::uint8_t*>(name), base);
  EXPECT_LT(reinterpret_cast<const std::uint8_t*>(x), base + bytes.size());
  EXPECT_EQ(bytes, Bytes(data));
  EXPECT_TRUE(ipc_detail::ValidateItems(bytes.data(), bytes.size()));
}

TEST(IpcReaderWriter, IntegersAreFourBytesLittleEndian) {
  CIPCData data;
  IPC::CWriter(data).Write(0x12345678);
  const auto& b = Bytes(data);
  ASSERT_EQ(b.size(), ipc_detail::ITEM_HEADER_SIZE + 4);
  EXPECT_EQ(b[0], ipc_detail::ITEM_RAW);
  EXPECT_EQ(ipc_detail::LoadLE32(&b[4]), 4u);
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 8, b.end())),
            (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  // A raw item written as bytes reads back as the same integer.
  CIPCData raw;
  const unsigned char le[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  IPC::CWriter(raw).Write(le, 4);
  IPC::CReader reader(raw);
  int value = 0;
  EXPECT_TRUE(reader.Read(value));
  EXPECT_EQ(value, -2);
  EXPECT_TRUE(reader.EndOfData());
  EXPECT_FALSE(reader.Faulted());
}

// One read step: which read, whether it succeeds.
enum class Op { STR8, STR16, INT };
struct Step {
  Op op;
  bool ok;
};

struct ReadCase {
  const char* name;
  std::function<void(IPC::CWriter&)> write;
  std::vector<Step> steps;
  bool faulted;
  bool endOfData;
};

class IpcReaderRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IpcReaderRules, ReadsFailWithoutMovingAndFaultSticks) {
  const ReadCase& c = GetParam();
  CIPCData data;
  IPC::CWriter writer(data);
  c.write(writer);
  IPC::CReader reader(data);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const char* s8 = nullptr;
    const char16_t* s16 = nullptr;
    int value = 0;
    bool ok = false;
    switch (c.steps[i].op) {
      case Op::STR8:
        ok = reader.Read(s8);
        break;
      case Op::STR16:
        ok = reader.Read(s16);
        break;
      case Op::INT:
        ok = reader.Read(value);
        break;
    }
    // A failed read leaves its output as it was.
    if (!ok) {
      EXPECT_EQ(s8, nullptr);
      EXPECT_EQ(s16, nullptr);
      EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(ok, c.steps[i].ok) << "step " << i;
  }
  EXPECT_EQ(reader.Faulted(), c.faulted);
  EXPECT_EQ(reader.EndOfData(), c.endOfData);
}

const unsigned char EIGHT[8] = {1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    Table, IpcReaderRules,
    ::testing::Values(
        ReadCase{"two_ints", [](IPC::CWriter& w) { w.Write("n"); w.Write(500); w.Write(0); },
                 {{Op::STR8, true}, {Op::INT, true}, {Op::INT, true}}, false, true},
        // The typed read requires exactly 4 bytes; the value stays 0 and later reads fail.
        ReadCase{"eight_byte_int",
                 [](IPC::CWriter& w) { w.Write("n"); w.Write(EIGHT, 8); w.Write(7); },
                 {{Op::STR8, true}, {Op::INT, false}, {Op::INT, false}}, true, false},
        ReadCase{"three_byte_int", [](IPC::CWriter& w) { w.Write(EIGHT, 3); },
                 {{Op::INT, false}}, true, false},
        ReadCase{"empty_raw_int", [](IPC::CWriter& w) { w.Write(EIGHT, 0); },
                 {{Op::INT, false}}, true, false},
        ReadCase{"int_from_string", [](IPC::CWriter& w) { w.Write("1234"); },
                 {{Op::INT, false}}, true, false},
        // 8-bit and UTF-16 strings are distinct types.
        ReadCase{"narrow_as_wide", [](IPC::CWriter& w) { w.Write("abc"); },
                 {{Op::STR16, false}, {Op::STR8, false}}, true, false},
        ReadCase{"wide_as_narrow", [](IPC::CWriter& w) { w.Write(u"abc"); },
                 {{Op::STR8, false}}, true, false},
        ReadCase{"string_from_raw", [](IPC::CWriter& w) { w.Write(1); },
                 {{Op::STR8, false}}, true, false},
        // A missing third string: the first two stay read, the third faults.
        ReadCase{"missing_item",
                 [](IPC::CWriter& w) { w.Write("n"); w.Write(u"id"); w.Write(u"link"); },
                 {{Op::STR8, true}, {Op::STR16, true}, {Op::STR16, true}, {Op::STR16, false}},
                 true, true},
        ReadCase{"empty_message", [](IPC::CWriter&) {}, {{Op::STR8, false}}, true, true},
        ReadCase{"not_all_read", [](IPC::CWriter& w) { w.Write("n"); w.Write(u"extra"); },
                 {{Op::STR8, true}}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpcReaderWriter, WriterRefusesBadItemsAndAppendsNothing) {
  CIPCData data;
  IPC::CWriter writer(data);
  EXPECT_FALSE(writer.Write(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(writer.Write(static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(writer.Write(EIGHT, -1));
  EXPECT_FALSE(writer.Write(static_cast<const void*>(nullptr), 4));
  EXPECT_TRUE(Bytes(data).empty());
  EXPECT_TRUE(writer.Write(static_cast<const void*>(nullptr), 0));
}

TEST(IpcReaderWriter, MessageSizeIsLimited) {
  // An item that exactly fills the limit fits; one byte more does not, and nothing is appended.
  const std::size_t fill = ipc_detail::MAX_BODY_SIZE - ipc_detail::ITEM_HEADER_SIZE;
  std::vector<unsigned char> big(fill + 4, 0xAB);
  CIPCData over;
  EXPECT_FALSE(IPC::CWriter(over).Write(big.data(), static_cast<int>(fill + 1)));
  EXPECT_TRUE(Bytes(over).empty());
  CIPCData full;
  IPC::CWriter writer(full);
  EXPECT_TRUE(writer.Write(big.data(), static_cast<int>(fill)));
  EXPECT_EQ(Bytes(full).size(), ipc_detail::MAX_BODY_SIZE);
  EXPECT_FALSE(writer.Write(""));
  EXPECT_EQ(Bytes(full).size(), ipc_detail::MAX_BODY_SIZE);
}

TEST(IpcReaderWriter, NullConstructedDataIsEmpty) {
  CIPCData reply(nullptr);
  EXPECT_TRUE(Bytes(reply).empty());
  EXPECT_EQ(reply.GetSender(), 0u);
  EXPECT_TRUE(IPC::CReader(reply).EndOfData());
}

// ---- frames ----

CIPCData SampleBody() {
  CIPCData body;
  IPC::CWriter writer(body);
  writer.Write("IPC_Process_OnDownStop");
  writer.Write(u"42");
  writer.Write(7);
  return body;
}

std::vector<CFrameReader::Result> FeedInChunks(const std::vector<std::uint8_t>& bytes,
                                               std::size_t chunk, std::vector<Frame>& frames) {
  CFrameReader reader;
  std::vector<CFrameReader::Result> results;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::size_t n = std::min(chunk, bytes.size() - at);
    std::memcpy(reader.PrepareSpace(n), bytes.data() + at, n);
    reader.Commit(n);
    for (;;) {
      Frame frame;
      auto r = reader.Next(frame);
      results.push_back(r);
      if (r != CFrameReader::Result::FRAME) break;
      frames.push_back(std::move(frame));
    }
    if (results.back() == CFrameReader::Result::MALFORMED) break;
  }
  return results;
}

TEST(IpcFrames, FramesAreCutOutWhateverTheChunking) {
  auto one = ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, 77, 1, SampleBody());
  auto two = ipc_detail::EncodeFrame(0, 78, 1, CIPCData(nullptr));
  std::vector<std::uint8_t> stream = one;
  stream.insert(stream.end(), two.begin(), two.end());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    std::vector<Frame> frames;
    auto results = FeedInChunks(stream, chunk, frames);
    ASSERT_EQ(frames.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(results.back(), CFrameReader::Result::NEED_MORE);
    EXPECT_EQ(frames[0].flags, ipc_detail::FLAG_WANTS_REPLY);
    EXPECT_EQ(frames[0].requestId, 77u);
    EXPECT_EQ(frames[0].body.GetSender(), 1u);
    EXPECT_EQ(Bytes(frames[0].body), Bytes(SampleBody()));
    EXPECT_EQ(frames[1].requestId, 78u);
    EXPECT_TRUE(Bytes(frames[1].body).empty());
  }
}

struct MalformedCase {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> spoil;
};

class IpcMalformedFrames : public ::testing::TestWithParam<MalformedCase> {};

// Offsets in a frame of SampleBody(): header 0-19; item 1 header at 20, its data at 28.
constexpr std::size_t BODY = ipc_detail::FRAME_HEADER_SIZE;
void SetLE32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  ipc_detail::StoreLE32(&f[at], v);
}

void WithBody(std::vector<std::uint8_t>& f, std::vector<std::uint8_t> body) {
  f.resize(BODY);
  f.insert(f.end(), body.begin(), body.end());
  SetLE32(f, 16, static_cast<std::uint32_t>(body.size()));
}

TEST_P(IpcMalformedFrames, AreRefused) {
  auto frame = ipc_detail::EncodeFrame(0, 1, 1, SampleBody());
  GetParam().spoil(frame);
  std::vector<Frame> frames;
  auto results = FeedInChunks(frame, frame.size(), frames);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(results.back(), CFrameReader::Result::MALFORMED);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IpcMalformedFrames,
    ::testing::Values(
        MalformedCase{"bad_magic", [](auto& f) { f[0] ^= 0xFF; }},
        MalformedCase{"bad_version", [](auto& f) { f[4] = 2; }},
        MalformedCase{"unknown_flag", [](auto& f) { f[6] = 0x04; }},
        MalformedCase{"reply_and_wants_reply", [](auto& f) { f[6] = 0x03; }},
        MalformedCase{"absurd_body_size", [](auto& f) { SetLE32(f, 16, 0xFFFFFFF0u); }},
        MalformedCase{"body_size_unaligned", [](auto& f) { SetLE32(f, 16, 5); f.resize(BODY + 5); }},
        MalformedCase{"unknown_item_type", [](auto& f) { f[BODY] = 9; }},
        MalformedCase{"item_type_zero", [](auto& f) { f[BODY] = 0; }},
        MalformedCase{"item_past_end", [](auto& f) { SetLE32(f, BODY + 4, 4000); }},
        MalformedCase{"nonzero_reserved", [](auto& f) { f[BODY + 2] = 1; }},
        // "IPC_Process_OnDownStop" + NUL is 23 bytes: byte 23 of the data is padding.
        MalformedCase{"nonzero_padding", [](auto& f) { f[BODY + 8 + 23] = 'x'; }},
        MalformedCase{"missing_nul", [](auto& f) { f[BODY + 8 + 22] = 'x'; }},
        MalformedCase{"empty_string_item", [](auto& f) { WithBody(f, {1, 0, 0, 0, 0, 0, 0, 0}); }},
        MalformedCase{"wide_without_terminator",
                      [](auto& f) { WithBody(f, {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0}); }},
        MalformedCase{"wide_odd_size",
                      [](auto& f) { SetLE32(f, BODY + 8 + 24 + 4, 5); }},
        MalformedCase{"trailing_half_item",
                      [](auto& f) {
                        f.insert(f.end(), {3, 0, 0, 0});
                        SetLE32(f, 16, static_cast<std::uint32_t>(f.size() - BODY));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpcFrames, AClaimedLargeBodyWaitsForItsBytes) {
  // A header alone that announces the largest body is not an error yet, and nothing is handed on.
  CIPCData empty;
  auto frame = ipc_detail::EncodeFrame(0, 1, 1, empty);
  SetLE32(frame, 16, static_cast<std::uint32_t>(ipc_detail::MAX_BODY_SIZE));
  std::vector<Frame> frames;
  auto results = FeedInChunks(frame, frame.size(), frames);
  EXPECT_EQ(results.back(), CFrameReader::Result::NEED_MORE);
  SetLE32(frame, 16, static_cast<std::uint32_t>(ipc_detail::MAX_BODY_SIZE + 4));
  results = FeedInChunks(frame, frame.size(), frames);
  EXPECT_EQ(results.back(), CFrameReader::Result::MALFORMED);
}

}  // namespace
