// The platform client's HTTP library, reached through its one export GetInstance(). The
// operations' slot order is fixed: callers address them by position.
#pragma once

#include <cstdint>
#include <functional>

namespace AT {

// What a request's completion receives: the body in memory, or the path of a file that holds it,
// or neither when the download failed. The pointers are valid only during the call.
struct HttpInfo {
  std::uint32_t status = 0;             // offset 0: the HTTP status, 0 when none came
  const std::uint8_t* body = nullptr;   // offset 4 (32-bit build)
  std::uint32_t bodySize = 0;           // offset 8 (32-bit build)
  const char16_t* filePath = nullptr;   // offset 12 (32-bit build)
};

using HttpCompletion = std::function<void(const HttpInfo&)>;

// Download flags: by default the body arrives in memory; with this flag the library writes it
// to a temporary file, hands over the file's path and deletes the file when the completion
// returns.
constexpr std::int32_t HTTP_DOWNLOAD_TO_FILE = 0x1;

class IHttpRequester {
 public:
  // Slot 0. Requests in flight on this requester; any thread.
  virtual std::int32_t PendingCount() = 0;
  // Slot 1. Starts the download of address (http or https). headers holds header lines
  // separated by "\r\n" ("Name:" alone removes that header); rangeStart > 0 asks for the body
  // from that byte on. completion is copied and called at most once, on the library's transfer
  // thread, never after Shutdown has begun. Returns 1 when the request was started, 0 when the
  // library is not started or the arguments are unusable (the completion is then never called).
  // caller is the code address of the requesting module; it is not used.
  virtual std::int32_t Download(const void* caller, const char16_t* address,
                                const char16_t* headers, std::uint64_t rangeStart,
                                std::int32_t flags, const HttpCompletion& completion) = 0;

 protected:
  ~IHttpRequester() = default;
};

class IHttpInstance {
 public:
  virtual std::int32_t Startup() = 0;   // slot 0: starts the transfer thread; 1
  // Slot 1: cancels what is in flight and joins the transfer thread; no completion is called
  // once it returns (one that is running when it is called finishes first). Not from a
  // completion. 1.
  virtual std::int32_t Shutdown() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual IHttpRequester* GetRequester() = 0;          // slot 7
  virtual IHttpRequester* GetRequesterOfBuild() = 0;   // slot 8: the same requester

 protected:
  ~IHttpInstance() = default;
};

}  // namespace AT

extern "C" AT::IHttpInstance* GetInstance();
