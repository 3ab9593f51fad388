/*
 * Serves one in-memory file from a background thread and counts what is asked of it. Handle
 * numbers each request, lets the fault callbacks choose the answer, and hands the body to a
 * content provider that sends it piece by piece. The counters are atomic because requests can
 * overlap.
 */
#include "range_server.h"

#include <algorithm>

CRangeServer::CRangeServer(RangeServerFile served) : file(std::move(served)) {
  server.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server.listen_after_bind(); });
  // Gives the listener about five seconds to come up, so a test's first request does not race its
  // start.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

CRangeServer::~CRangeServer() {
  server.stop();
  // The thread uses this object's members, so it must have ended before they are destroyed.
  if (thread.joinable()) thread.join();
}

std::string CRangeServer::Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file"; }

std::string CRangeServer::NewVersionOf(const std::string& content) {
  std::string changed = content;
  // Inverting gives the same length with every byte different: 0x41 becomes 0xBE.
  for (char& c : changed) c = static_cast<char>(~c);
  return changed;
}

void CRangeServer::Handle(const httplib::Request& request, httplib::Response& response) {
  const int number = ++requests;
  if (!request.ranges.empty()) ++rangeRequests;
  if (const int status = file.failWith ? file.failWith(number) : 0; status != 0) {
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
  auto content = std::make_shared<std::string>(newer ? NewVersionOf(file.content) : file.content);
  const std::chrono::milliseconds pause = file.pause;
  const int now = ++atOnce;
  int most = mostAtOnce.load();
  // A failed exchange reloads most, so the loop ends once this count is stored or another request
  // has recorded one at least as high.
  while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
  }
  response.set_content_provider(
      content->size(), "application/octet-stream",
      [this, content, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // A body of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
        const std::size_t take = std::min<std::size_t>(length, 64 * 1024);
        if (!sink.write(content->data() + offset, take)) return false;
        bytesSent += take;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        return true;
      },
      [this](bool) { --atOnce; });
}
