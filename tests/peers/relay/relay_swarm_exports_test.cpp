// The Relay library as built, through its exports, in a swarm: a web link that pins its torrent
// by a fragment downloads in the swarm from the web seed, a link
// pinning another torrent fails with the reason, and PPClose ends the session before the
// library is unloaded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "environment_override.h"
#include "platform/dynamic_library.h"
#include "read_all.h"
#include "relay/relay_api.h"
#include "swarm_fixture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the built library end to end: the test sets its environment variables, loads it, looks up
// four exports and starts one download from a local web seed, once per pin case. OnEvent writes
// the reported event type into an Ended on the test's stack, and the test body sleeps on that
// until an event comes or 20 seconds pass. The failure reason is read while the session is still
// open; the checks on counters, file and log come after the unload.
struct Ended {
  std::mutex lock;
  std::condition_variable changed;
  // Zero means nothing reported yet; the wait in the test relies on it.
  std::int32_t event = 0;
};

void OnEvent(std::int32_t type, std::uint32_t, void* context) {
  auto* ended = static_cast<Ended*>(context);
  {
    // Setting the event under the lock keeps the waiter from testing it and then missing the
    // notification before it sleeps.
    std::lock_guard<std::mutex> guard(ended->lock);
    ended->event = type;
  }
  ended->changed.notify_all();
}

struct PinCase {
  const char* name;
  bool sameHash;
};

class SwarmExports : public ::testing::TestWithParam<PinCase> {};

TEST_P(SwarmExports, AFragmentPinsTheTorrentOfAWebLink) {
  test_support::CTempFolder folder("nuvo-swarm-exports-");
  const fs::path log = folder / "relay.log";
  test_support::SetEnvironment("NUVO_RELAY_LOG", log.string());
  test_support::SetEnvironment("NUVO_RELAY_LISTEN", "127.0.0.1:" + std::to_string(FreePort()));
  test_support::SetEnvironment("NUVO_RELAY_LSD", "0");
  std::string content(SWARM_MIB + 5, '\0');
  // The pattern repeats every 253 bytes, which does not divide a 64 KiB piece, so pieces differ
  // and a misplaced one would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 253);
  std::ofstream(folder / "game.bin", std::ios::binary) << content;
  const std::string torrent = MakeTorrent(folder / "game.bin", 64 * SWARM_KIB);
  std::ostringstream hash;
  hash << TorrentOf(torrent)->info_hashes().v1;
  // Forty hex digits like a real v1 hash, so the wrong pin fails by mismatch and not by its form.
  const std::string pin = GetParam().sameHash ? hash.str() : std::string(40, 'e');
  CWebSeed origin(content, torrent);

  platform::HMODULE library =
      platform::LoadLibraryEx(fs::path(RELAY_PEER_LIBRARY).u16string(), platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(library, nullptr) << platform::GetLastLoadError();
  // decltype takes only the signature from the header, so the test needs no link to the symbol.
  auto init = reinterpret_cast<decltype(&PPInit2)>(platform::GetProcAddress(library, "PPInit2"));
  auto start = reinterpret_cast<decltype(&PPStartTask)>(platform::GetProcAddress(library, "PPStartTask"));
  auto reason = reinterpret_cast<decltype(&PPGetTaskFailReason)>(
      platform::GetProcAddress(library, "PPGetTaskFailReason"));
  auto close = reinterpret_cast<decltype(&PPClose)>(platform::GetProcAddress(library, "PPClose"));
  ASSERT_TRUE(init && start && reason && close);
  char16_t params[] = u"from=nuvogame";
  init(params, 0, u"NuvoGame");
  // As the worker rewrites a web link.
  const std::string link = "relay://k=1|" + origin.Url() + "#btih=" + pin;
  const fs::path target = folder / "save.bin";
  Ended ended;
  // Widening char by char is right only because the link is ASCII.
  const std::uint32_t handle = start(std::u16string(link.begin(), link.end()).c_str(),
                                     target.u16string().c_str(), 10, 0, &OnEvent, &ended, u"QuickInst");
  ASSERT_NE(handle, 0u);
  {
    std::unique_lock<std::mutex> guard(ended.lock);
    // The predicate also covers an event that came before the wait; on a timeout it stays 0 and
    // either case fails.
    ended.changed.wait_for(guard, std::chrono::seconds(20), [&ended] { return ended.event != 0; });
  }
  char16_t text[200] = {};
  reason(handle, text, 200);
  close();
  platform::FreeLibrary(library);
  test_support::UnsetEnvironment("NUVO_RELAY_LOG");
  test_support::UnsetEnvironment("NUVO_RELAY_LISTEN");
  test_support::UnsetEnvironment("NUVO_RELAY_LSD");

  EXPECT_EQ(origin.TorrentRequests(), 1);
  if (GetParam().sameHash) {
    ASSERT_EQ(ended.event, RELAY_EVENT_COMPLETE);
    EXPECT_TRUE(test_support::ReadAll(target) == content);
    // Matching bytes alone could also have come over plain HTTP.
    EXPECT_EQ(LastLoggedEnd(log).path, "swarm");
  } else {
    EXPECT_EQ(ended.event, RELAY_EVENT_ERROR);
    const std::u16string wide(text);
    EXPECT_NE(std::string(wide.begin(), wide.end()).find("not the pinned " + pin), std::string::npos);
    // The torrent was requested, but no byte of the file was sent.
    EXPECT_EQ(origin.Sent(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SwarmExports,
                         ::testing::Values(PinCase{"its_own_hash", true},
                                           PinCase{"another_hash", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
