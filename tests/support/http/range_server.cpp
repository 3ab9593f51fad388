/*
 * Serves one in-memory file over loopback HTTP from a thread of its own and bends chosen responses
 * to the faults a test sets. Handle settles a request's status, version and ranges, then leaves
 * the body to a content provider that the library calls piece by piece after Handle has returned;
 * pacing, stalls and byte counts happen there. Responses can run side by side, so their shared
 * counters are atomic and the port set has a mutex.
 */
#include "range_server.h"

#include <algorithm>
#include <optional>

CRangeServer::CRangeServer(RangeServerFile served) : file(std::move(served)) {
  server.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  if (file.responsesPerConnection > 0) {
    server.set_keep_alive_max_count(static_cast<std::size_t>(file.responsesPerConnection));
  }
  // Binding comes before the thread starts, so Url() knows the port once the constructor returns.
  port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

CRangeServer::~CRangeServer() {
  // Set before the join, so that a stalled response leaves its wait at its next look, about 10 ms
  // later, instead of holding the join for the rest of stallFor.
  closing.store(true);
  server.stop();
  if (thread.joinable()) thread.join();
}

std::string CRangeServer::Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file"; }

std::string CRangeServer::NewVersionOf(const std::string& content) {
  std::string changed = content;
  // Inverting all bits makes each byte differ from the old one at the same offset: 0x41 becomes
  // 0xBE.
  for (char& c : changed) c = static_cast<char>(~c);
  return changed;
}

bool CRangeServer::Stall() {
  if (released.load() || (!file.stallEvery && stalls.load() > 0)) return false;
  ++stalls;
  const auto until = std::chrono::steady_clock::now() + file.stallFor;
  const auto overtaken = [this] {
    return file.resumeOnceSentTo >= 0 && sentPastStall.load() >= file.resumeOnceSentTo;
  };
  while (!released.load() && !closing.load() && !overtaken() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int CRangeServer::Connections() const {
  std::lock_guard<std::mutex> lock(portsMutex);
  return static_cast<int>(clientPorts.size());
}

void CRangeServer::Handle(const httplib::Request& request, httplib::Response& response) {
  const int number = ++requests;
  {
    std::lock_guard<std::mutex> lock(portsMutex);
    clientPorts.insert(request.remote_port);
  }
  if (!request.ranges.empty()) ++rangeRequests;
  if (const int status = file.failWith ? file.failWith(number) : 0; status != 0) {
    // Without this the library would apply the requested range to the error text.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = status;
    response.set_content("no file here", "text/plain");
    return;
  }
  const bool newer = file.newVersion && file.newVersion(number);
  response.set_header("ETag", newer ? "\"v2\"" : file.etag);
  response.set_header("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT");
  // The library answers ranges by itself; a server that ignores them must not see them.
  if (!file.ranges || (file.ignoreRange && file.ignoreRange(number))) {
    const_cast<httplib::Request&>(request).ranges.clear();
  } else {
    response.set_header("Accept-Ranges", "bytes");
  }
  // The provider outlives this call, so it shares ownership of the bytes; the copy is per
  // response, so wrongAfterStall changes this one alone.
  auto content = std::make_shared<std::string>(newer ? NewVersionOf(file.content) : file.content);
  const std::chrono::milliseconds pause = file.pause;
  const int now = ++atOnce;
  // A failed exchange reloads most, so the loop ends once the recorded maximum is at least now.
  int most = mostAtOnce.load();
  while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
  }
  auto passedStall = std::make_shared<bool>(false);
  auto firstOffset = std::make_shared<std::optional<std::size_t>>();
  response.set_content_provider(
      content->size(), "application/octet-stream",
      [this, number, content, pause, passedStall, firstOffset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (!*firstOffset && file.beforeFirstByte) {
          file.beforeFirstByte(number, static_cast<std::int64_t>(offset));
        }
        std::size_t take = std::min<std::size_t>(length, 64 * 1024);
        if (const std::int64_t at = file.stallAt; at >= 0 && !*passedStall &&
            static_cast<std::int64_t>(offset) <= at && at < static_cast<std::int64_t>(offset + take)) {
          if (static_cast<std::int64_t>(offset) < at) {
            // Ends this piece right before stallAt, so that the wait falls between two pieces:
            // with stallAt 100000 and offset 65536, a take of 65536 shrinks to 34464 and the next
            // piece begins at 100000.
            take = static_cast<std::size_t>(at) - offset;
          } else {
            *passedStall = true;
            if (Stall() && file.wrongAfterStall) *content = NewVersionOf(*content);
          }
        }
        if (!sink.write(content->data() + offset, take)) return false;
        bytesSent += take;
        if (!*firstOffset) *firstOffset = offset;
        if (file.stallAt >= 0 && static_cast<std::int64_t>(**firstOffset) == file.stallAt) {
          const auto until = static_cast<std::int64_t>(offset + take);
          std::int64_t furthest = sentPastStall.load();
          while (until > furthest && !sentPastStall.compare_exchange_weak(furthest, until)) {
          }
        }
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        return true;
      },
      [this](bool) { --atOnce; });
}
