// GetInstance(): the instance interface and its one requester over the transfer thread.
#include <memory>
#include <string>

#include "http/nuvo_game_http.h"
#include "platform/link_timestamp_note.h"
#include "text.h"
#include "transfer_thread.h"

NUVO_DEFINE_LINK_TIMESTAMP_NOTE(NUVO_HTTP_LINK_TIME);

namespace {

using nuvo_http::CTransferThread;

// Checks and converts a request on the caller's thread, then gives it to the transfer thread. Each
// refusal returns 0 before anything is queued, so its completion is not called.
class CHttpRequester final : public AT::IHttpRequester {
 public:
  explicit CHttpRequester(CTransferThread& transfers) : transfers(transfers) {}

  // Counts queued and running requests; a request leaves the count just before its completion is
  // called.
  std::int32_t PendingCount() override { return transfers.Pending(); }

  std::int32_t Download(const void*, const char16_t* address, const char16_t* headers,
                        std::uint64_t rangeStart, std::int32_t flags,
                        const AT::HttpCompletion& completion) override {
    if (address == nullptr || !completion) return 0;
    auto request = std::make_unique<nuvo_http::Request>();
    if (!nuvo_http::ToUtf8(address, request->url) || request->url.empty()) return 0;
    // Null headers are allowed and leave the header text empty, while a null or empty address is
    // refused.
    if (headers != nullptr && !nuvo_http::ToUtf8(headers, request->headers)) return 0;
    if (request->url.find('\0') != std::string::npos ||
        request->headers.find('\0') != std::string::npos) {
      return 0;
    }
    request->rangeStart = rangeStart;
    // Only this flag bit is looked at; other bits are ignored.
    request->toFile = (flags & AT::HTTP_DOWNLOAD_TO_FILE) != 0;
    // Copying a std::function can throw, for instance when its captures allocate; the exception
    // becomes a refusal instead of crossing the interface.
    try {
      request->completion = completion;
    } catch (...) {
      return 0;
    }
    // Ownership moves with the call, so a request that Submit refuses is destroyed along with its
    // copy of the completion.
    return transfers.Submit(std::move(request)) ? 1 : 0;
  }

 private:
  CTransferThread& transfers;
};

class CHttpInstance final : public AT::IHttpInstance {
 public:
  std::int32_t Startup() override { return transfers.Start() ? 1 : 0; }
  std::int32_t Shutdown() override {
    transfers.Stop();
    return 1;
  }
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  AT::IHttpRequester* GetRequester() override { return &requester; }
  AT::IHttpRequester* GetRequesterOfBuild() override { return &requester; }

 private:
  // Declared before the requester, which keeps a reference to it, so it is constructed first and
  // destroyed last.
  CTransferThread transfers;
  CHttpRequester requester{transfers};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) AT::IHttpInstance* GetInstance() {
  // Never destroyed: a thread left running at exit must not meet a destroyed instance.
  static CHttpInstance* instance = new CHttpInstance;
  return instance;
}
