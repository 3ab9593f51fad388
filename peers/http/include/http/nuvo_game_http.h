// The platform client's HTTP library, reached through its one export GetInstance(). The
// operations' slot order is fixed: callers address them by position.
#pragma once

#include <cstdint>
#include <functional>

namespace AT {

// What a request's completion receives: the body in memory, or the path of a file that holds it,
// or neither when the download failed.
struct HttpInfo {
  std::uint32_t status = 0;             // offset 0: the HTTP status, 0 when none came
  const std::uint8_t* body = nullptr;   // offset 4 (32-bit build)
  std::uint32_t bodySize = 0;           // offset 8 (32-bit build)
  const char16_t* filePath = nullptr;   // offset 12 (32-bit build)
};

using HttpCompletion = std::function<void(const HttpInfo&)>;

class IHttpRequester {
 public:
  virtual void Reserved0() = 0;
  // Slot 1. Starts the download of address; completion is called at most once, during the call
  // or later on a thread of the library. Returns nonzero when the request was started.
  virtual std::int32_t Download(const void* caller, const char16_t* address,
                                const char16_t* headers, std::uint64_t range, std::int32_t flags,
                                const HttpCompletion& completion) = 0;

 protected:
  ~IHttpRequester() = default;
};

class IHttpInstance {
 public:
  virtual std::int32_t Startup() = 0;   // slot 0
  virtual std::int32_t Shutdown() = 0;  // slot 1: cancels what is in flight; no completion after
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual IHttpRequester* GetRequester() = 0;          // slot 7
  virtual IHttpRequester* GetRequesterOfBuild() = 0;   // slot 8

 protected:
  ~IHttpInstance() = default;
};

}  // namespace AT

extern "C" AT::IHttpInstance* GetInstance();
