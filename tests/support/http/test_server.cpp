/*
 * Runs an httplib server on a loopback port in a thread of its own and answers GET requests from a
 * map of paths to files. A request takes its faults and a copy of the content under the mutex,
 * then hands the library a provider that sends the body after the lock is gone. The test thread
 * may therefore change files while a response is still under way. The counters, the generation and
 * the stall flag are atomics because handler threads and the test both use them.
 */
#include "test_server.h"

#include <chrono>

CTestServer::CTestServer() : server(std::make_unique<httplib::Server>()) { Start(); }

CTestServer::CTestServer(const std::string& certFile, const std::string& keyFile)
    : server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())),
      secure(true) {
  Start();
}

CTestServer::~CTestServer() {
  // Comes before the stop and the join: a handler hanging in a stall then ends within about 10 ms
  // instead of holding up the join for as long as 20 seconds.
  releaseStalls = true;
  server->stop();
  if (thread.joinable()) thread.join();
}

void CTestServer::Start() {
  server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  // Binding before the thread starts fixes the port that Url reports; the wait below keeps the
  // constructor from returning before the server runs.
  port = server->bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CTestServer::Serve(const std::string& path, ServedFile file) {
  std::lock_guard<std::mutex> lock(mutex);
  files[path] = std::move(file);
}

std::string CTestServer::Url(const std::string& path) const {
  return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

void CTestServer::Handle(const httplib::Request& request, httplib::Response& response) {
  ++requests;
  // Compared again after each write, so that bytes sent after a ResetCounters stay out of the new
  // count.
  const int born = generation.load();
  std::string content;
  std::size_t cutAfter = 0;
  std::size_t stallAfter = 0;
  bool stallAtOnce = false;
  bool announceSize = true;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = files.find(request.path);
    if (found == files.end()) {
      response.status = 404;
      return;
    }
    ServedFile& file = found->second;
    // A failing request returns here and leaves the other counters alone: with only failCount and
    // cutCount set to 1, the first request gets the status, the second is cut and the third is
    // whole.
    if (file.failCount > 0) {
      --file.failCount;
      response.status = file.failWithStatus;
      return;
    }
    if (file.cutCount > 0) {
      --file.cutCount;
      cutAfter = file.cutAfter;
    }
    if (file.stallCount > 0) {
      --file.stallCount;
      stallAfter = file.stallAfter;
      stallAtOnce = file.stallBeforeBody;
    }
    content = file.content;
    announceSize = file.announceSize;
    if (!file.etag.empty()) response.set_header("ETag", file.etag);
    if (!file.lastModified.empty()) response.set_header("Last-Modified", file.lastModified);
    // The library answers ranges by itself; a server without them must not see them.
    if (!file.ranges) const_cast<httplib::Request&>(request).ranges.clear();
    if (file.ranges) response.set_header("Accept-Ranges", "bytes");
  }
  if (content.empty()) {
    response.set_content("", "application/octet-stream");  // a provider of 0 bytes never ends
    return;
  }
  auto shared = std::make_shared<std::string>(std::move(content));
  // Sends [offset, offset + length) in pieces, honouring the faults; bytes sent are counted.
  auto stall = [this] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!releaseStalls && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  auto send = [this, shared, cutAfter, stallAfter, stallAtOnce, stall, born](
                  std::size_t offset, std::size_t length, httplib::DataSink& sink,
                  std::size_t& sentThisResponse) {
    constexpr std::size_t PIECE = 64 * 1024;
    if (stallAtOnce && sentThisResponse == 0) {
      stall();
      return false;
    }
    while (length > 0) {
      std::size_t take = std::min(length, PIECE);
      // A cut limit goes before a stall limit. It counts this response's bytes, not file offsets:
      // with cutAfter 100000 and a longer body, the first piece is 65536 bytes, the second shrinks
      // to 34464, and the send ends there.
      const std::size_t limit = cutAfter ? cutAfter : stallAfter;
      if (limit && sentThisResponse + take > limit) take = limit - sentThisResponse;
      if (take > 0) {
        if (!sink.write(shared->data() + offset, take)) return false;
        if (generation.load() == born) bytesSent += take;
        sentThisResponse += take;
        offset += take;
        length -= take;
      }
      if (limit && sentThisResponse >= limit) {
        if (stallAfter) stall();
        return false;  // drops the connection
      }
    }
    return true;
  };
  if (announceSize) {
    auto sent = std::make_shared<std::size_t>(0);
    response.set_content_provider(
        shared->size(), "application/octet-stream",
        [send, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return send(offset, length, sink, *sent);
        });
  } else {
    auto sent = std::make_shared<std::size_t>(0);
    response.set_chunked_content_provider(
        "application/octet-stream",
        [send, sent, shared](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= shared->size()) {
            sink.done();
            return true;
          }
          return send(offset, shared->size() - offset, sink, *sent);
        });
  }
}
