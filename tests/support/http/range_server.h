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
#include <set>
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
  // Responses a connection serves before the server closes it (0: the library's default).
  int responsesPerConnection = 0;
  // A response that reaches this offset of the file waits there for stallFor (or until
  // ReleaseStalls or the server's end): the first one only, or every one with stallEvery.
  // After the wait it goes on with the new version's bytes when wrongAfterStall: a late
  // connection whose bytes must not land where others wrote already.
  std::int64_t stallAt = -1;
  std::chrono::milliseconds stallFor{0};
  bool stallEvery = false;
  bool wrongAfterStall = false;
  // The wait also ends once a response that began at stallAt has sent the file up to this
  // offset (-1: never): the stalled one goes on while another is midway through its bytes.
  std::int64_t resumeOnceSentTo = -1;
  // Called on the response's thread before it sends its first byte, with the request's number
  // and that byte's offset: what the client holds then is what it holds before that byte.
  std::function<void(int request, std::int64_t offset)> beforeFirstByte;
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
  // TCP connections the requests came on (told apart by the client's port).
  int Connections() const;
  int RangeRequests() const { return rangeRequests.load(); }
  // Responses that have waited at stallAt (or are waiting).
  int Stalls() const { return stalls.load(); }
  void ReleaseStalls() { released.store(true); }
  // What the new version's bytes are.
  static std::string NewVersionOf(const std::string& content);

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  // Whether this response stalls at stallAt; waits if so.
  bool Stall();

  RangeServerFile file;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<std::size_t> bytesSent{0};
  std::atomic<int> requests{0};
  std::atomic<int> rangeRequests{0};
  std::atomic<int> atOnce{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> stalls{0};
  std::atomic<std::int64_t> sentPastStall{0};  // by responses that began at stallAt
  std::atomic<bool> released{false};
  std::atomic<bool> closing{false};
  mutable std::mutex portsMutex;
  std::set<int> clientPorts;
};
