// The side records both download peers keep: a record is taken only when it is whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/small_file.h"

namespace {

struct RecordCase {
  const char* name;
  std::string text;
  bool taken;
};

// The callback has a say too: when it returns false for a key, the whole record is refused.
TEST(SideRecord, IsTakenOnlyWhenWholeAndWellFormed) {
  const std::vector<RecordCase> cases = {
      {"whole", "magic 1\nsize=5\nend\n", true},
      {"unknown keys are passed on", "magic 1\nother=x\nsize=5\nend\n", true},
      {"no end line", "magic 1\nsize=5\n", false},
      {"cut inside a line", "magic 1\nsize=5\nen", false},
      {"end without its line break", "magic 1\nsize=5\nend", false},
      {"another magic", "magic 2\nsize=5\nend\n", false},
      {"a line without =", "magic 1\njunk\nsize=5\nend\n", false},
      {"a value the reader refuses", "magic 1\nsize=-5\nend\n", false},
      {"empty", "", false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so a record taken without its size being read fails the
    // check below.
    std::int64_t size = -1;
    const bool taken = transfer::ParseRecord(c.text, "magic 1", [&](auto key, auto value) {
      // Keys other than size are accepted unseen; "-5" is refused by ParseRecordNumber.
      return key != "size" || transfer::ParseRecordNumber(value, size);
    });
    EXPECT_EQ(taken, c.taken);
    if (c.taken) {
      EXPECT_EQ(size, 5);
    }
  }
}

// Records are line based, so "a\nsize=1" would read back as an extra size line. Quotes, semicolons
// and further equals signs do no harm inside a value.
TEST(SideRecord, ValuesWithALineBreakDoNotFit) {
  EXPECT_TRUE(transfer::FitsRecord("W/\"etag\"; a=b"));
  EXPECT_FALSE(transfer::FitsRecord("a\nsize=1"));
  EXPECT_FALSE(transfer::FitsRecord("a\r"));
}

}  // namespace
