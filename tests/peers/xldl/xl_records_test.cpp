// The records are written through their structs and read back at the raw offsets the other
// side of the contract uses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "xldl/xl_records.h"

namespace {

// Copying the bytes allows offsets that are not aligned for T, such as the float at 0x48D, where a
// cast pointer would be undefined behaviour.
template <typename T>
T ReadAt(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

// Reads stop at the first zero unit or at capacity, counted in two-byte units, so a field without
// a terminator is not overrun.
std::u16string WideAt(const void* record, std::size_t offset, std::size_t capacity) {
  std::u16string text;
  for (std::size_t i = 0; i < capacity; ++i) {
    const auto c = ReadAt<char16_t>(record, offset + 2 * i);
    if (c == u'\0') break;
    text += c;
  }
  return text;
}

// The whole field is written, zeros after the text included. The text may have at most N units,
// and N - 1 if a terminator is to remain.
template <std::size_t N>
void PutWide(char16_t (&field)[N], std::u16string_view text) {
  char16_t copy[N] = {};
  std::memcpy(copy, text.data(), text.size() * 2);
  std::memcpy(field, copy, sizeof copy);
}

TEST(XlRecords, CreateTaskFieldsLandAtTheirOffsets) {
  auto param = std::make_unique<XlCreateTaskParam>();
  std::memset(param.get(), 0, sizeof *param);
  PutWide(param->url, u"http://h/f");
  PutWide(param->fileName, u"f.zip");
  PutWide(param->folder, u"/games");
  // The markers differ from each other, so two fields in swapped places cannot pass.
  param->reserved46B0 = 0x11111111;
  param->reserved47B4 = 0x22222222;
  param->retryLimit = 5;
  param->reserved47BC = 0x33333333;
  param->resumeFromWorkingFile = 1;

  EXPECT_EQ(WideAt(param.get(), 0x0004, 2084), u"http://h/f");
  EXPECT_EQ(WideAt(param.get(), 0x4094, 260), u"f.zip");
  // 260 units take 0x208 bytes, so this field ends at 0x46AC, four bytes before the next one
  // checked.
  EXPECT_EQ(WideAt(param.get(), 0x44A4, 260), u"/games");
  EXPECT_EQ(ReadAt<std::uint32_t>(param.get(), 0x46B0), 0x11111111u);
  EXPECT_EQ(ReadAt<std::uint32_t>(param.get(), 0x47B4), 0x22222222u);
  EXPECT_EQ(ReadAt<std::int32_t>(param.get(), 0x47B8), 5);
  EXPECT_EQ(ReadAt<std::uint32_t>(param.get(), 0x47BC), 0x33333333u);
  EXPECT_EQ(ReadAt<std::int32_t>(param.get(), 0x47C0), 1);
  EXPECT_EQ(sizeof *param, 0x67C4u);
}

TEST(XlRecords, TaskInfoFieldsLandAtTheirPackedOffsets) {
  XlTaskInfoEx info;
  std::memset(&info, 0, sizeof info);
  info.state = 6;
  info.errorCode = 4;
  PutWide(info.fileName, u"name.bin");
  // Eight different bytes make a shift by even one byte visible in the value read back.
  info.totalSize = 0x0102030405060708LL;
  info.downloaded = 0x1112131415161718LL;
  info.progress = 0.25f;
  info.speed = -7;
  info.speedSecond = 9;
  info.reserved48C = 0xAB;
  info.reserved48D = 1.5f;

  EXPECT_EQ(ReadAt<std::int32_t>(&info, 0x000), 6);
  EXPECT_EQ(ReadAt<std::int32_t>(&info, 0x004), 4);
  EXPECT_EQ(WideAt(&info, 0x008, 520), u"name.bin");
  // The name's 520 units take 0x410 bytes from 0x008, so the total size follows directly at 0x418.
  EXPECT_EQ(ReadAt<std::int64_t>(&info, 0x418), 0x0102030405060708LL);
  EXPECT_EQ(ReadAt<std::int64_t>(&info, 0x420), 0x1112131415161718LL);
  EXPECT_EQ(ReadAt<float>(&info, 0x428), 0.25f);
  EXPECT_EQ(ReadAt<std::int32_t>(&info, 0x480), -7);
  EXPECT_EQ(ReadAt<std::int32_t>(&info, 0x484), 9);
  EXPECT_EQ(ReadAt<std::uint8_t>(&info, 0x48C), 0xAB);
  // The float sits at an odd offset right behind a single byte, which holds only while the struct
  // is packed.
  EXPECT_EQ(ReadAt<float>(&info, 0x48D), 1.5f);
  // A size is a multiple of the alignment, so an odd one also shows that no padding was added at
  // the end.
  EXPECT_EQ(sizeof info, 0x595u);
}

}  // namespace
