#include <gtest/gtest.h>

#include <cstdint>

#include "shell/single_instance.h"

namespace {

TEST(ForwardingFileName, HalvesAreSignedDecimals) {
  struct Case {
    std::int64_t counter;
    const char16_t* expected;
  } cases[] = {
      {123456, u"f.ini.123456.0"},
      {0x80000000LL, u"f.ini.-2147483648.0"},
      {(std::int64_t{5} << 32) | 0xFFFFFFFFLL, u"f.ini.-1.5"},
      {static_cast<std::int64_t>(0x80000001FFFFFFFEULL), u"f.ini.-2.-2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.counter);
    EXPECT_EQ(ForwardingFileName(u"f.ini", c.counter), c.expected) << c.counter;
  }
}

}  // namespace
