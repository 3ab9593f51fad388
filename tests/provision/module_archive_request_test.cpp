// Which requester a request takes, what it asks for, and where the address comes from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/link_timestamp.h"
#include "platform/message_loop.h"
#include "provision_test_support.h"
#include "thunder_module/module_archive_address.h"
#include "thunder_module/module_archive_request.h"

namespace {

using namespace provision_test;

const PrivateFolders& folders = Folders();

TEST(RequesterChoice, OnlyTheDayAfterTheBuildMomentTakesSlotEight) {
  struct Case {
    std::optional<DWORD> stamp;
    bool slotEight;
  };
  // The window is one day of 86400 seconds, with its start included and its end excluded:
  // 1561046399 is the last stamp accepted and 1561046400 the first one refused. An unknown stamp
  // counts as outside.
  const Case cases[] = {
      {1560960000u, true},          {1560960000u + 86399u, true},
      {1560960000u + 86400u, false}, {1560960000u - 1u, false},
      {0u, false},                  {0xFFFFFFFFu, false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stamp " << (c.stamp ? *c.stamp : 0));
    EXPECT_EQ(UsesBuildRequester(c.stamp), c.slotEight) << (c.stamp ? *c.stamp : 0);
  }
}

// Libraries stamped at the two sides of the boundary, loaded and looked up by file name.
TEST(RequesterChoice, TheStampOfALoadedLibraryDecides) {
  struct Case {
    const char* path;
    DWORD stamp;
    bool slotEight;
  };
  const Case cases[] = {{STAMP_INSIDE_LIBRARY, 1560960000u + 86399u, true},
                        {STAMP_OUTSIDE_LIBRARY, 1560960000u + 86400u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::u16string path = U16(c.path);
    const std::u16string name = U16(fs::path(c.path).filename().string());
    DWORD stamp = 0;
    // Shows that the lookup by name sees only loaded libraries, so the success below comes from
    // the load and not from the file on disk.
    EXPECT_FALSE(platform::GetLoadedLibraryLinkTimeStamp(name, stamp)) << "not loaded yet";
    platform::HMODULE module = platform::LoadLibraryEx(path, 0);
    ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
    ASSERT_TRUE(platform::GetLoadedLibraryLinkTimeStamp(name, stamp));
    EXPECT_EQ(stamp, c.stamp);
    EXPECT_EQ(UsesBuildRequester(stamp), c.slotEight);
    DWORD fromFile = 0;
    // The stamp read from the file must agree with the one read from memory, since both come from
    // the same header.
    ASSERT_TRUE(platform::ReadLinkTimeStamp(path, fromFile));
    EXPECT_EQ(fromFile, c.stamp);
    platform::FreeLibrary(module);
  }
}

// Compares the stamp found through the loaded library with the one in its file, so a lookup that
// hit a different module would show up.
TEST(RequesterChoice, TheHttpLibraryOfThisBuildCarriesItsStamp) {
  const std::optional<DWORD> loaded = GetHttpLibraryLinkTimeStamp();
  ASSERT_TRUE(loaded.has_value());
  DWORD fromFile = 0;
  ASSERT_TRUE(platform::ReadLinkTimeStamp(U16(HTTP_LIBRARY_PATH), fromFile));
  EXPECT_EQ(*loaded, fromFile);
}

TEST(LinkTimeStamp, APeFileGivesItsHeaderStamp) {
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // The field at 0x3C holds the offset of the PE header, here 0x80. The stamp lies 8 bytes into
  // that header, at 0x88.
  pe[0x3C] = static_cast<char>(0x80);
  // The length is given because the signature ends in two zero bytes, which a plain C string would
  // lose.
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  pe[0x84] = 0x4C;  // i386
  pe[0x85] = 0x01;
  const DWORD stamp = 1560960000u + 86399u;
  // Writes the stamp lowest byte first: 0x5D0BAD7F becomes 7F AD 0B 5D at 0x88 to 0x8B.
  for (int i = 0; i < 4; ++i) pe[0x88 + i] = static_cast<char>(stamp >> (8 * i) & 0xFF);
  const fs::path file = folders.root / "stamped.dll";
  WriteAll(file, pe);
  DWORD read = 0;
  ASSERT_TRUE(platform::ReadLinkTimeStamp(U16(file), read));
  EXPECT_EQ(read, stamp);
  // The first case ends right after the signature, before the stamp; the second is too short to
  // hold the header offset; the third lacks the MZ mark.
  for (const std::string& bad : {pe.substr(0, 0x84), std::string("MZ"), std::string("hello")}) {
    WriteAll(file, bad);
    EXPECT_FALSE(platform::ReadLinkTimeStamp(U16(file), read));
  }
}

// A stand-in instance that records which requester was asked and with what.
class CRecordingRequester final : public AT::IHttpRequester {
 public:
  std::int32_t PendingCount() override { return 0; }
  std::int32_t Download(const void* caller, const char16_t* address, const char16_t* headers,
                        std::uint64_t range, std::int32_t flags,
                        const AT::HttpCompletion& completion) override {
    ++calls;
    this->caller = caller;
    this->address = address;
    this->headers = headers;
    this->range = range;
    this->flags = flags;
    hasCompletion = static_cast<bool>(completion);
    // An unusual value, so the test can tell that the caller passes on the requester's result
    // instead of making up its own.
    return 7;
  }
  int calls = 0;
  const void* caller = nullptr;
  std::u16string address, headers;
  // Range and flags start at 99, so the zeros expected later can only have come from a call.
  std::uint64_t range = 99;
  std::int32_t flags = 99;
  bool hasCompletion = false;
};

class CRecordingInstance final : public AT::IHttpInstance {
 public:
  std::int32_t Startup() override { return 1; }
  std::int32_t Shutdown() override { return 1; }
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  AT::IHttpRequester* GetRequester() override { return &seven; }
  AT::IHttpRequester* GetRequesterOfBuild() override { return &eight; }
  CRecordingRequester seven, eight;
};

TEST(ModuleArchiveRequest, AsksTheChosenRequesterForTheArchive) {
  ::setenv("NUVO_CONTENT_HOST", "content.example:8080", 1);
  CRecordingInstance http;
  ModuleFetch fetch;
  int marker = 0;
  // Five seconds into the window selects the second requester, while the unknown stamp on the next
  // line falls back to the first. One call on each proves that neither request went to both.
  EXPECT_EQ(RequestModuleArchiveFrom(http, fetch, 1560960000u + 5, &marker), 7);
  EXPECT_EQ(RequestModuleArchiveFrom(http, fetch, std::nullopt, &marker), 7);
  EXPECT_EQ(http.eight.calls, 1);
  EXPECT_EQ(http.seven.calls, 1);
  EXPECT_EQ(http.seven.address, u"http://content.example:8080/nuvogame/XlModule.cab");
  EXPECT_EQ(http.seven.headers, u"Cookie:");
  EXPECT_EQ(http.seven.range, 0u);
  EXPECT_EQ(http.seven.flags, 0);
  EXPECT_EQ(http.seven.caller, &marker);
  EXPECT_TRUE(http.seven.hasCompletion);
  ::unsetenv("NUVO_CONTENT_HOST");
}

// A setting is used as it is, or, when unset or empty, the build's default; anything else is
// refused with a log line that shows the value (a CR as \u000D), rather than silently fetching
// from the default host.
TEST(ContentHost, TheSettingIsUsedOnlyWhenItIsAPlainHost) {
  enum Outcome { USED, DEFAULT, REFUSED };
  struct Case {
    const char* value;
    Outcome outcome;
    const char* shown;  // how the refusal's log line shows the value
  };
  const Case cases[] = {
      {"cdn.nuvogame.com", USED, ""},
      {"127.0.0.1:8631", USED, ""},
      {"[::1]:8080", USED, ""},
      {"[::1]", USED, ""},
      {"content-1.example:65535", USED, ""},
      {"", DEFAULT, ""},
      {"127.0.0.1:8631\r", REFUSED, "127.0.0.1:8631\\u000D"},
      {"127.0.0.1:8631\r\n", REFUSED, "127.0.0.1:8631\\u000D\\u000A"},
      {"127.0.0.1:8631 ", REFUSED, "127.0.0.1:8631 "},
      {" 127.0.0.1", REFUSED, " 127.0.0.1"},
      {"a b", REFUSED, "a b"},
      {"127.0.0.1:", REFUSED, "127.0.0.1:"},
      {"127.0.0.1:0", REFUSED, "127.0.0.1:0"},
      {"127.0.0.1:65536", REFUSED, "127.0.0.1:65536"},
      {"127.0.0.1:123456", REFUSED, "127.0.0.1:123456"},
      {"127.0.0.1:80x", REFUSED, "127.0.0.1:80x"},
      {"127.0.0.1:80:81", REFUSED, "127.0.0.1:80:81"},
      {":8080", REFUSED, ":8080"},
      {"::1", REFUSED, "::1"},
      {"[::1", REFUSED, "[::1"},
      {"[]:80", REFUSED, "[]:80"},
      {"[::1]x", REFUSED, "[::1]x"},
      {"evil.test/other", REFUSED, "evil.test/other"},
      {"user@evil.test", REFUSED, "user@evil.test"},
      {"evil.test?x=", REFUSED, "evil.test?x="},
      {"evil.test#", REFUSED, "evil.test#"},
  };
  const std::u16string archive = u"/nuvogame/XlModule.cab";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    ::setenv("NUVO_CONTENT_HOST", c.value, 1);
    EXPECT_EQ(IsUsableContentHost(U16(c.value)), c.outcome == USED);
    testing::internal::CaptureStderr();
    const std::optional<std::u16string> address = GetModuleArchiveAddress();
    const std::string log = testing::internal::GetCapturedStderr();
    switch (c.outcome) {
      case USED:
        EXPECT_EQ(address, u"http://" + U16(c.value) + archive);
        EXPECT_EQ(log, "");
        break;
      case DEFAULT:
        EXPECT_EQ(address, u"http://" + U16(NUVO_CONTENT_HOST_DEFAULT) + archive);
        EXPECT_EQ(log, "");
        break;
      case REFUSED:
        EXPECT_EQ(address, std::nullopt);
        EXPECT_EQ(log, "NUVO_CONTENT_HOST=\"" + std::string(c.shown) +
                           "\" is not a host[:port]; the module archive is not fetched\n");
        break;
    }
  }
  ::unsetenv("NUVO_CONTENT_HOST");
  EXPECT_EQ(GetContentHost(), U16(NUVO_CONTENT_HOST_DEFAULT));
}

// A refused setting makes no request and ends the provisioning wait at once instead of letting
// it run out its minute.
TEST(ModuleArchiveRequest, ARefusedHostAsksNothingAndEndsTheWait) {
  ::setenv("NUVO_CONTENT_HOST", "127.0.0.1:8631\r", 1);
  CRecordingInstance http;
  ModuleFetch fetch;
  fetch.event = std::make_shared<platform::CEvent>(false, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RequestModuleArchiveFrom(http, fetch, std::nullopt, nullptr), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(http.seven.calls + http.eight.calls, 0);
  EXPECT_EQ(platform::MsgWaitForSingleObject(*fetch.event, 0), WAIT_OBJECT_0);
  ::unsetenv("NUVO_CONTENT_HOST");
}

}  // namespace
