// The install folder an item keeps: cut to 259 characters, then given a trailing separator only
// when that still fits.
#include <gtest/gtest.h>

#include <string>

#include "fake_relay.h"
#include "platform/code_page.h"
#include "platform/path.h"
#include "relay_service/relay_service.h"

namespace {

TEST(RelayInstallDir, IsCutTo259CharactersAndEndsInASeparatorWhenThatFits) {
  struct Case {
    const char* name;
    std::u16string given;
    std::u16string kept;
  };
  const std::u16string sep(1, platform::PATH_SEPARATOR);
  const std::u16string install = sep + u"games" + sep + u"install";
  // One separator and 257 letters make 258 characters, leaving room for exactly one more.
  const std::u16string folder258 = sep + std::u16string(257, u'd');
  // With "e" added the folder has 259 characters and no room for a separator. With "efgh" it has
  // 262 and is cut back to 259, which leaves just the "e". If the 259th character is itself a
  // separator, the cut keeps it.
  const Case cases[] = {
      {"Empty", u"", u""},
      {"GetsASeparator", install, install + sep},
      {"KeepsItsSeparator", install + sep, install + sep},
      {"SeparatorFillsTheLimit", folder258, folder258 + sep},
      {"AtTheLimitGetsNoSeparator", folder258 + u"e", folder258 + u"e"},
      {"LongerIsCut", folder258 + u"efgh", folder258 + u"e"},
      {"CutKeepsASeparatorAtTheLimit", folder258 + sep + u"efgh", folder258 + sep},
  };
  CFakeRelay fake;
  CNotifyLog log;
  CRelaySvrNormal service(fake.Binder(), TEST_CYCLE_MS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t id = service.AddItem(u"http://example.test/a.bin", u"/tmp/relay-test-target.bin",
                                             log.Callback(), 7, c.given.c_str());
    ASSERT_NE(id, 0u);
    // Points at the service's own item, so the folder is read as it was stored.
    CRelayItemNormal* item = nullptr;
    ASSERT_TRUE(service.FindItem(id, &item));
    const std::u16string kept = item->GetInstallDir();
    // The sizes are compared on their own because a one-character difference is hard to see in
    // strings this long.
    EXPECT_EQ(kept.size(), c.kept.size());
    EXPECT_EQ(platform::WideToUtf8(kept), platform::WideToUtf8(c.kept));
  }
}

}  // namespace
