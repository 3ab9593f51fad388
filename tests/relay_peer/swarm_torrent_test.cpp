// What the library takes as a torrent beside a file, and how a link pins one: the bytes of a
// ".torrent" are the fixture.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include "swarm_link.h"
#include "swarm_torrent.h"

namespace {

// The last argument of every VetTorrent call here: 8 << 20 is 8,388,608 bytes, far above the size
// of these fixtures.
constexpr std::size_t MOST = 8 << 20;

// A single-file torrent of one 16 KiB piece; change edits its info dictionary.
std::string TorrentBytes(const std::function<void(lt::entry& info)>& change = {}) {
  lt::entry torrent;
  // A reference into torrent, so the edits made through it, including those of change, are in the
  // bytes encoded below.
  lt::entry& info = torrent["info"];
  info["name"] = "game.bin";
  info["length"] = 16384;
  info["piece length"] = 16384;
  // One piece needs one 20-byte SHA-1 hash: 16384 / 16384 = 1. The x's are filler and match no
  // real content, which is enough while only the torrent itself is examined.
  info["pieces"] = std::string(20, 'x');
  // Runs after the defaults are set and before encoding, so a case can overwrite or erase any
  // field.
  if (change) change(info);
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), torrent);
  return bytes;
}

// Dereferences info unchecked, so bytes must be a torrent that VetTorrent accepts without a pin.
std::string HashOf(const std::string& bytes) {
  return InfoHashText(*VetTorrent(bytes, std::nullopt, "t", MOST).info);
}

// One input and its expected verdict. A refusal has two forms: with notATorrent set the bytes are
// no torrent at all, without it they are a torrent that must not be used.
struct VetCase {
  const char* name;
  std::string bytes;
  bool pinOther;       // pin a hash that is not the torrent's
  bool notATorrent;    // the download goes on over HTTP
  const char* reason;  // nullptr: taken
};

class TorrentVetting : public ::testing::TestWithParam<VetCase> {};

TEST_P(TorrentVetting, TakesOneFileInsideItsFolderWithThePinnedHash) {
  const VetCase& param = GetParam();
  // Forty zeros have the length of a real hash, so the case fails for the mismatch and not for a
  // malformed pin.
  const std::optional<std::string> pin =
      param.pinOther ? std::optional<std::string>(std::string(40, '0')) : std::nullopt;
  const VettedTorrent vetted = VetTorrent(param.bytes, pin, "http://h/game.bin.torrent", MOST);
  EXPECT_EQ(vetted.notATorrent, param.notATorrent);
  if (param.reason == nullptr) {
    EXPECT_NE(vetted.info, nullptr) << vetted.reason;
  } else {
    EXPECT_EQ(vetted.info, nullptr);
    // The expected reason is only a part of the full text. An empty one is found in any string, so
    // those cases check just the null info and the flag.
    EXPECT_NE(vetted.reason.find(param.reason), std::string::npos) << vetted.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TorrentVetting,
    ::testing::Values(
        VetCase{"one_file", TorrentBytes(), false, false, nullptr},
        VetCase{"html_page", "<html>not found</html>", false, true, "" },
        VetCase{"dictionary_without_info", "d4:spami1ee", false, true, ""},
        VetCase{"several_files",
                TorrentBytes([](lt::entry& info) {
                  // Turns the single-file form into the multi-file one, where a files list
                  // replaces length. The list holds just one entry, yet the refusal is still
                  // expected: the form decides, not the count. Each path is itself a list of
                  // folder and file names.
                  info.dict().erase("length");
                  lt::entry file;
                  file["length"] = 16384;
                  file["path"].list().push_back("a.bin");
                  info["files"].list().push_back(file);
                }),
                false, false, "holds several files"},
        VetCase{"name_up_a_folder",
                TorrentBytes([](lt::entry& info) { info["name"] = "../evil.exe"; }), false,
                false, "names a file outside its folder: ../evil.exe"},
        VetCase{"name_with_a_separator",
                TorrentBytes([](lt::entry& info) { info["name"] = "sub\\evil.exe"; }), false,
                false, "outside its folder"},
        VetCase{"empty_name", TorrentBytes([](lt::entry& info) { info["name"] = ""; }), false,
                false, "outside its folder"},
        VetCase{"no_piece_hashes",
                TorrentBytes([](lt::entry& info) { info.dict().erase("pieces"); }), false,
                false, "is damaged"},
        VetCase{"another_hash_pinned", TorrentBytes(), true, false,
                "not the pinned 0000000000000000000000000000000000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pin is made by HashOf from the same bytes, so this checks that the text InfoHashText writes
// is accepted back as a pin.
TEST(TorrentVetting, ThePinnedHashItselfIsTaken) {
  const std::string bytes = TorrentBytes();
  const VettedTorrent vetted = VetTorrent(bytes, HashOf(bytes), "t", MOST);
  EXPECT_NE(vetted.info, nullptr) << vetted.reason;
}

// HASH and UPPER are the same forty digits in different case. The fragment case pins UPPER and
// expects HASH, so a pin must come out in lower case.
constexpr char HASH[] = "0123456789abcdef0123456789abcdef01234567";
constexpr char UPPER[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// For a link that is refused, wantAddress and wantHash are never compared, as the test returns
// once it has seen that there is no result.
struct PinCase {
  const char* name;
  std::string link;
  std::string address;  // what AddressFromRelayLink found
  bool taken;
  std::string wantAddress;
  std::optional<std::string> wantHash;
};

class PinnedLinks : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinnedLinks, ThePinIsReadAndNeverSent) {
  const PinCase& param = GetParam();
  const std::optional<PinnedLink> pinned = ReadPinnedLink(param.link, param.address);
  ASSERT_EQ(pinned.has_value(), param.taken);
  if (!pinned) return;
  EXPECT_EQ(pinned->address, param.wantAddress);
  EXPECT_EQ(pinned->infoHash, param.wantHash);
}

const std::string WEB = "http://h/game.bin";
// A pin comes either as a #btih= fragment, which is also in the address and must be cut from it,
// or as a btih= field between bars, where the address is already free of it. Any other fragment
// stays. A malformed pin refuses the whole link instead of being ignored: four digits are too few,
// and 39 a's plus a g have the right length but are not hex. Two different pins are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinnedLinks,
    ::testing::Values(
        PinCase{"none", "relay://k=1|" + WEB, WEB, true, WEB, std::nullopt},
        PinCase{"fragment", "relay://k=1|" + WEB + "#btih=" + UPPER, WEB + "#btih=" + UPPER, true,
                WEB, std::string(HASH)},
        PinCase{"field", "relay://h/game.bin|btih=" + std::string(HASH) + "|k=1|",
                WEB, true, WEB, std::string(HASH)},
        PinCase{"other_fragment_kept", "relay://k=1|" + WEB + "#part2", WEB + "#part2", true,
                WEB + "#part2", std::nullopt},
        PinCase{"short", "relay://k=1|" + WEB + "#btih=0123", WEB + "#btih=0123", false, "",
                std::nullopt},
        PinCase{"not_hex", "relay://h/game.bin|btih=" + std::string(39, 'a') + "g|k=1|", WEB,
                false, "", std::nullopt},
        PinCase{"two_that_differ",
                "relay://h/game.bin|btih=" + std::string(40, 'a') + "|btih=" +
                    std::string(40, 'b') + "|k=1|",
                WEB, false, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The suffix belongs to the path, so game.bin?t=1 becomes game.bin.torrent?t=1 and the query is
// kept whole. Appending to the end of the address would put it inside the query's value or the
// fragment.
TEST(TorrentAddress, GoesAfterThePathBeforeTheQueryWithoutTheFragment) {
  EXPECT_EQ(TorrentAddressOf("http://h/game.bin"), "http://h/game.bin.torrent");
  EXPECT_EQ(TorrentAddressOf("https://h:8443/d/game.bin?t=1"), "https://h:8443/d/game.bin.torrent?t=1");
  EXPECT_EQ(TorrentAddressOf("http://h/game.bin#part2"), "http://h/game.bin.torrent");
}

}  // namespace
