// A loopback HTTP(S) server for the SDK tests: one file per path, with or without range
// support and validators, and faults on request (cut connections, stalls, error statuses).
// It counts the body bytes it sends, and the requests it takes, since the last reset.
#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct ServedFile {
  std::string content;
  bool ranges = true;
  bool announceSize = true;  // false: chunked, size unknown
  std::string etag;          // sent when not empty
  std::string lastModified;  // sent when not empty
  // Faults for the first requests only: each request takes one from these counters.
  int failWithStatus = 0;    // status to answer with
  int failCount = 0;
  std::size_t cutAfter = 0;  // 0: never; else close the connection after this many body bytes
  int cutCount = 0;
  std::size_t stallAfter = 0;  // like cutAfter, but hangs until the client gives up
  bool stallBeforeBody = false;  // hang before the first body byte instead
  int stallCount = 0;
};

class CTestServer {
 public:
  // Plain HTTP; with certificate and key files, HTTPS.
  CTestServer();
  CTestServer(const std::string& certFile, const std::string& keyFile);
  ~CTestServer();

  void Serve(const std::string& path, ServedFile file);
  // Changes a served file in place (for example a new version under the same path).
  template <typename F>
  void Change(const std::string& path, F change) {
    std::lock_guard<std::mutex> lock(mutex);
    change(files.at(path));
  }
  std::string Url(const std::string& path) const;
  std::size_t BodyBytesSent() const { return bytesSent.load(); }
  int Requests() const { return requests.load(); }
  // A response still under way from before the reset (to a killed client whose socket the
  // system has not closed yet) no longer counts.
  void ResetCounters() {
    ++generation;
    bytesSent = 0;
    requests = 0;
  }
  // Releases stalled requests (they end without more bytes).
  void ReleaseStalls() { releaseStalls = true; }

 private:
  void Start();
  void Handle(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<httplib::Server> server;
  bool secure = false;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::map<std::string, ServedFile> files;
  std::atomic<std::size_t> bytesSent{0};
  std::atomic<int> requests{0};
  std::atomic<int> generation{0};
  std::atomic<bool> releaseStalls{false};
};
