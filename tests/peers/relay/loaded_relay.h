// The built Relay library loaded through its exports, for a test that downloads one link at a
// time with it: initialised by Open(), closed and freed by Free() or at the end of its scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dynamic_library.h"
#include "relay/relay_api.h"

class CLoadedRelay {
 public:
  CLoadedRelay() = default;
  CLoadedRelay(const CLoadedRelay&) = delete;
  CLoadedRelay& operator=(const CLoadedRelay&) = delete;
  ~CLoadedRelay() { Free(); }

  // Empty when the library is loaded and initialised, else why not.
  std::string Open();
  // The event that ended the download of link into target; 0 when none came within limit.
  std::int32_t Download(const std::string& link, const std::filesystem::path& target,
                        std::chrono::seconds limit);
  // PPClose, then FreeLibrary.
  void Free();

 private:
  platform::HMODULE library = nullptr;
  bool initialised = false;
  decltype(&PPInit2) init = nullptr;
  decltype(&PPStartTask) start = nullptr;
  decltype(&PPCloseHandle) release = nullptr;
  decltype(&PPClose) close = nullptr;
};
