// The Relay library as built, through its exports, joining a swarm another system stands up
// (scripts/wine-swarm-check.sh: a Linux seed, tracker and web seed, this library under Wine).
// NUVO_SWARM_LINK is the download's link, NUVO_SWARM_FILE the published file to compare with;
// without them there is no swarm to join and the case is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "read_all.h"
#include "relay/relay_api.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Shared between the library's callback and the waiting test. An event of 0 means nothing has been
// reported yet, so the wait ends on the first nonzero code.
struct Ended {
  std::mutex lock;
  std::condition_variable changed;
  std::int32_t event = 0;
};

void OnEvent(std::int32_t eventType, std::uint32_t, void* context) {
  auto* ended = static_cast<Ended*>(context);
  {
    // Storing under the lock keeps the waiter from testing the old value and then sleeping through
    // the notification.
    std::lock_guard guard(ended->lock);
    ended->event = eventType;
  }
  ended->changed.notify_all();
}

std::u16string LibraryPath() {
#ifdef RELAY_PEER_LIBRARY
  return fs::path(RELAY_PEER_LIBRARY).u16string();
#else
  return platform::JoinPath(platform::ParentPath(platform::GetExecutablePath()), u"Relay.dll");
#endif
}

// Callers pass the type of the declared export, so the pointer gets its signature from
// relay_api.h. A name that is not found gives null, which the test checks before calling anything.
template <typename Fn>
Fn Export(platform::HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(platform::GetProcAddress(library, name));
}

TEST(RelayJoinedSwarmTest, DownloadsAPublishedFileWholeFromAnotherSystemsSwarm) {
  const char* link = std::getenv("NUVO_SWARM_LINK");
  const char* published = std::getenv("NUVO_SWARM_FILE");
  if (link == nullptr || published == nullptr) GTEST_SKIP() << "no swarm to join";

  platform::HMODULE library = platform::LoadLibraryEx(LibraryPath(), platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(library, nullptr) << platform::GetLastLoadError();
  const auto init = Export<decltype(&PPInit2)>(library, "PPInit2");
  const auto start = Export<decltype(&PPStartTask)>(library, "PPStartTask");
  const auto release = Export<decltype(&PPCloseHandle)>(library, "PPCloseHandle");
  const auto close = Export<decltype(&PPClose)>(library, "PPClose");
  ASSERT_TRUE(init && start && release && close);
  char16_t params[] = u"k=1";
  ASSERT_NE(init(params, 0, u"test"), 0);

  test_support::CTempFolder folder("relay-joined-swarm-");
  const fs::path target = folder / "game.bin";
  const std::string text(link);
  Ended ended;
  // Widening char by char is right only for an ASCII link. Both string temporaries die when this
  // statement ends, while ended must outlive the transfer because the callback writes to it.
  const std::uint32_t handle = start(std::u16string(text.begin(), text.end()).c_str(),
                                     target.u16string().c_str(), 10, 0, &OnEvent, &ended, u"QuickInst");
  ASSERT_NE(handle, 0u);
  {
    std::unique_lock guard(ended.lock);
    // The predicate covers an event that came before the wait began as well as spurious wakeups.
    // After five minutes event is still 0 and the completion check below fails.
    ended.changed.wait_for(guard, std::chrono::minutes(5), [&ended] { return ended.event != 0; });
  }
  // Cleanup comes before the result is asserted, since a failed ASSERT returns at once and would
  // skip it. Unloading is last because release and close point into the library.
  release(handle);
  close();
  platform::FreeLibrary(library);
  ASSERT_EQ(ended.event, RELAY_EVENT_COMPLETE);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files.
  EXPECT_TRUE(test_support::ReadAll(target) == test_support::ReadAll(fs::path(published)))
      << "the file differs from the published one";
}

}  // namespace
