// The Relay library's own rules: which address a link carries, and when side files allow a resume.
#include <gtest/gtest.h>

#include "relay_address.h"
#include "relay_test_files.h"
#include "resume_state.h"

namespace {

TEST(RelayPeerAddressTest, LinksInTheFormsTheWorkerProduces) {
  const struct {
    const char* link;
    const char* address;  // nullptr: refused
  } cases[] = {
      {"relay://k=1|http://h:1/f.bin", "http://h:1/f.bin"},
      {"relay://k=1|HTTPS://h/f?a=b", "HTTPS://h/f?a=b"},
      {"relay://http://h/f|k=1|", "http://h/f"},
      {"RELAY://h:8080/dir/f.bin|k=1|", "http://h:8080/dir/f.bin"},
      {"http://h/plain", "http://h/plain"},
      {"relay://k=1|", nullptr},
      {"relay://", nullptr},
      {"relay://k=1|ftp://h/f", nullptr},
      {"file:///etc/passwd", nullptr},
      {"relay://k=1|http://h/f\r\nX: y", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto address = AddressFromRelayLink(c.link);
    if (c.address == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.link;
    } else {
      EXPECT_EQ(address.value_or("<none>"), c.address) << c.link;
    }
  }
}

TEST(RelayPeerResumeTest, OnlyConsistentSideFilesGiveAnOffset) {
  CTempFolder temp;
  const auto target = temp.Path() / "t.bin";
  CResumeFiles files(target);
  ASSERT_EQ(files.Working(), temp.Path() / "t.bin.part");
  WriteFile(files.Working(), std::string(100, 'x'));
  ResumeState state{"http://h/f", "\"v1\"", 400};
  ASSERT_TRUE(files.WriteDescriptor(state));
  ASSERT_TRUE(files.WriteCommitted(60));
  ResumeState read;
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 60);
  EXPECT_EQ(read.validator, "\"v1\"");
  EXPECT_EQ(read.totalSize, 400);
  // More committed than on disk: as far as the file goes, what it lacks is fetched again.
  ASSERT_TRUE(files.WriteCommitted(101));
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 100);
  // Another address, a damaged checkpoint or descriptor: from 0.
  EXPECT_EQ(files.ResumeOffset("http://h/other", read), 0);
  WriteFile(target.string() + ".mem", "12abc\n");
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 0);
  WriteFile(target.string() + ".mem", "-5\n");
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 0);
  ASSERT_TRUE(files.WriteCommitted(60));
  WriteFile(target.string() + ".P2P", "NuvoRelay 1\naddress=http://h/f\ntotal=zz\n");
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 0);
  WriteFile(target.string() + ".P2P", "garbage");
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 0);
  // A value with a line break would forge keys: refused.
  EXPECT_FALSE(files.WriteDescriptor({"http://h/f\ntotal=1", "", 0}));
}

TEST(RelayPeerResumeTest, APartialTargetOfAnEarlierBuildBecomesTheWorkingFile) {
  CTempFolder temp;
  const auto target = temp.Path() / "t.bin";
  CResumeFiles files(target);
  ASSERT_TRUE(files.WriteDescriptor({"http://h/f", "\"v1\"", 400}));
  ASSERT_TRUE(files.WriteCommitted(60));
  WriteFile(target, std::string(100, 'x'));
  // Side files of another address, or a working file already there: left as they are.
  files.AdoptPartialTarget("http://h/other");
  EXPECT_TRUE(std::filesystem::exists(target));
  WriteFile(files.Working(), "w");
  files.AdoptPartialTarget("http://h/f");
  EXPECT_EQ(ReadAll(files.Working()), "w");
  std::filesystem::remove(files.Working());
  files.AdoptPartialTarget("http://h/f");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(ReadAll(files.Working()), std::string(100, 'x'));
  ResumeState read;
  EXPECT_EQ(files.ResumeOffset("http://h/f", read), 60);
}

TEST(RelayPeerResumeTest, DeletedDescriptorIsNotBroughtBack) {
  CTempFolder temp;
  const auto target = temp.Path() / "t.bin";
  CResumeFiles files(target);
  EXPECT_FALSE(files.WriteCommitted(10));
  files.AppendRecord("stop 10");
  EXPECT_TRUE(Listing(temp.Path()).empty());
}

}  // namespace
