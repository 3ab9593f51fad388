// A loopback HTTP server of one file for the segmented download tests: ranges answered by the
// library, and per request (numbered from 1 in arrival order) the faults the tests need.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

struct RangeServerFile {
  std::string content;
  std::string etag = "\"v1\"";
  bool ranges = true;
  // Requests for which the server answers the whole file with 200, Range or not.
  std::function<bool(int request)> ignoreRange;
  // Requests that see a new version of the file (another ETag, other bytes).
  std::function<bool(int request)> newVersion;
  // Requests answered with this status instead of the file (0: none).
  std::function<int(int request)> failWith;
  // Pacing: a pause after every 64 KiB sent, so a test can act mid-download.
  std::chrono::milliseconds pause{0};
};

// size bytes from a seeded generator: the same seed gives the same file.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

class CRangeServer {
 public:
  explicit CRangeServer(RangeServerFile file);
  ~CRangeServer();
  CRangeServer(const CRangeServer&) = delete;
  CRangeServer& operator=(const CRangeServer&) = delete;

  std::string Url() const;
  std::size_t BodyBytesSent() const { return bytesSent.load(); }
  int Requests() const { return requests.load(); }
  int MostAtOnce() const { return mostAtOnce.load(); }
  int RangeRequests() const { return rangeRequests.load(); }
  // What the new version's bytes are.
  static std::string NewVersionOf(const std::string& content);

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);

  RangeServerFile file;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<std::size_t> bytesSent{0};
  std::atomic<int> requests{0};
  std::atomic<int> rangeRequests{0};
  std::atomic<int> atOnce{0};
  std::atomic<int> mostAtOnce{0};
};
