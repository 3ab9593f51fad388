#include <gtest/gtest.h>

#include <span>

#include "host/full_path.h"
#include "test_system.h"

namespace {

struct FullPathCase {
  const char* name;
  const char16_t* path;
  bool full;
};

// The host approves a library only by its full path; anything resolved against a current
// folder or drive could name another file a moment later.
TEST(HostFullPath, OnlyPathsIndependentOfTheCurrentFolderAreFull) {
  const FullPathCase windowsCases[] = {
      {"drive and separator", u"C:\\client\\5.1\\Nuvo\\Relay.dll", true},
      {"lower-case drive, forward separator", u"d:/client/Relay.dll", true},
      {"UNC name", u"\\\\server\\share\\Relay.dll", true},
      {"drive-relative", u"C:client\\Relay.dll", false},
      {"current drive's root", u"\\client\\Relay.dll", false},
      {"relative", u"5.1\\Nuvo\\Relay.dll", false},
      {"three separators", u"\\\\\\server\\Relay.dll", false},
      {"drive only", u"C:", false},
      {"empty", u"", false},
  };
  const FullPathCase posixCases[] = {
      {"root", u"/client/5.1/Nuvo/Relay.dll", true},
      {"relative", u"5.1/Nuvo/Relay.dll", false},
      {"drive form", u"C:\\client\\Relay.dll", false},
      {"empty", u"", false},
  };
  for (const FullPathCase& c : test_support::ON_WINDOWS ? std::span<const FullPathCase>(windowsCases)
                                                         : std::span<const FullPathCase>(posixCases)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFullPath(c.path), c.full);
  }
}

}  // namespace
