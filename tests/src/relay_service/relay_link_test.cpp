// The link form the Relay library is given: which links are rewritten, and how.
#include <gtest/gtest.h>

#include <string>

#include "fake_relay.h"
#include "relay_service/relay_link.h"

namespace {

TEST(RelayLinkTest, RewritesByTheFirstFourCharactersOnly) {
  const struct {
    std::u16string link;
    std::u16string rewritten;
  } cases[] = {
      {u"relay://h/f", u"relay://h/f|k=1|"},
      {u"ReLaY://h/f", u"ReLaY://h/f|k=1|"},
      // Exactly four characters are enough.
      {u"rela", u"rela|k=1|"},
      {u"HTTP", u"relay://k=1|HTTP"},
      {u"http://h/f", u"relay://k=1|http://h/f"},
      {u"HtTpS://h/F?a=B", u"relay://k=1|HtTpS://h/F?a=B"},
      // Fewer than four, another scheme, or the scheme further in: unchanged.
      {u"rel", u"rel"},
      {u"htt", u"htt"},
      {u"", u""},
      {u"ftp://h/f", u"ftp://h/f"},
      {u"xhttp://h/f", u"xhttp://h/f"},
      {u"relx", u"relx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.link));
    std::u16string link = c.link;
    MakeRelayLink(link);
    EXPECT_EQ(Narrow(link), Narrow(c.rewritten));
  }
}

}  // namespace
