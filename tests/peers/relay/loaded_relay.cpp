/*
 * Loads the Relay library at run time, resolves four of its exports and uses them to run one
 * download at a time. Open() has to succeed before Download(), which starts a task and sleeps on a
 * condition variable until OnEvent, called by the library, stores an event code in a struct on
 * Download()'s stack. Free() undoes whatever Open() got done.
 */
#include "loaded_relay.h"

#include <condition_variable>
#include <mutex>

#include "platform/known_folders.h"
#include "platform/path.h"

namespace {

struct Ended {
  std::mutex lock;
  std::condition_variable changed;
  // 0 stands for "nothing yet", so only a nonzero code ends the wait in Download().
  std::int32_t event = 0;
};

void OnEvent(std::int32_t eventType, std::uint32_t, void* context) {
  auto* ended = static_cast<Ended*>(context);
  {
    std::lock_guard guard(ended->lock);
    ended->event = eventType;
  }
  ended->changed.notify_all();
}

std::u16string LibraryPath() {
#ifdef RELAY_PEER_LIBRARY
  return std::filesystem::path(RELAY_PEER_LIBRARY).u16string();
#else
  // Windows: the library lies beside the test, as the build lays out its binaries.
  return platform::JoinPath(platform::ParentPath(platform::GetExecutablePath()), u"Relay.dll");
#endif
}

template <typename Fn>
Fn Export(platform::HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(platform::GetProcAddress(library, name));
}

}  // namespace

std::string CLoadedRelay::Open() {
  library = platform::LoadLibraryEx(LibraryPath(), platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) return "cannot load the library: " + platform::GetLastLoadError();
  init = Export<decltype(init)>(library, "PPInit2");
  start = Export<decltype(start)>(library, "PPStartTask");
  release = Export<decltype(release)>(library, "PPCloseHandle");
  close = Export<decltype(close)>(library, "PPClose");
  // The library stays loaded on this path and the next; Free() unloads it, and skips PPClose
  // because initialised is still false.
  if (!init || !start || !release || !close) return "an export is missing";
  char16_t params[] = u"k=1";
  if (init(params, 0, u"test") == 0) return "PPInit2 failed";
  initialised = true;
  return {};
}

std::int32_t CLoadedRelay::Download(const std::string& link, const std::filesystem::path& target,
                                    std::chrono::seconds limit) {
  Ended ended;
  // Widens byte by byte, which is right for ASCII links only.
  const std::u16string wideLink(link.begin(), link.end());
  const std::uint32_t handle =
      start(wideLink.c_str(), target.u16string().c_str(), 10, 0, &OnEvent, &ended, u"QuickInst");
  if (handle == 0) return 0;
  {
    std::unique_lock guard(ended.lock);
    // The predicate also catches an event that came before the wait began.
    ended.changed.wait_for(guard, limit, [&ended] { return ended.event != 0; });
  }
  release(handle);
  return ended.event;
}

void CLoadedRelay::Free() {
  if (initialised) close();
  initialised = false;
  if (library != nullptr) platform::FreeLibrary(library);
  library = nullptr;
}
