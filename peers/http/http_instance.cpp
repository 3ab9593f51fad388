/*
 * Hands out one process-wide HTTP instance that accepts start and stop calls but downloads
 * nothing. Callers get the instance from GetInstance and the requester from it, and both getters
 * return the same object.
 */
#include <atomic>
#include <mutex>

#include "http/nuvo_game_http.h"

namespace {

// Requests arrive with the module-archive work; until then a request is refused at once.
class CHttpRequester final : public AT::IHttpRequester {
 public:
  void Reserved0() override {}
  std::int32_t Download(const void*, const char16_t*, const char16_t*, std::uint64_t,
                        std::int32_t, const AT::HttpCompletion&) override {
    // Zero tells the caller that nothing was started; the completion is not called.
    return 0;
  }
};

class CHttpInstance final : public AT::IHttpInstance {
 public:
  std::int32_t Startup() override {
    started = true;
    return 1;
  }
  std::int32_t Shutdown() override {
    started = false;
    return 1;
  }
  // The empty overrides keep their places in the virtual table, so GetRequester stays at slot 7.
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  AT::IHttpRequester* GetRequester() override { return &requester; }
  AT::IHttpRequester* GetRequesterOfBuild() override { return &requester; }

 private:
  std::atomic<bool> started{false};
  CHttpRequester requester;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) AT::IHttpInstance* GetInstance() {
  // Built on the first call; later calls return the same pointer, which the caller must not
  // delete.
  static CHttpInstance instance;
  return &instance;
}
