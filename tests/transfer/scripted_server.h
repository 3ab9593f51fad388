// A loopback server whose every answer is bytes the test spells out: for hostile answers that
// no HTTP library would send (bodies past their Content-Range, lengths that disagree, bytes
// after an answer, connections closed midway). Each request is handed to the script, which
// gives the bytes to send and whether the connection closes after them. A request for
// "<path>.torrent" is answered 404 without the script: the file is published without a torrent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ScriptedRequest {
  int number = 0;        // from 1, in arrival order
  int connection = 0;    // from 1, in accept order
  int onConnection = 0;  // from 1, the requests on the same TCP connection
  // "Range: bytes=first-last" (last absent for "first-"); no first without a Range header.
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
};

struct ScriptedReply {
  std::string bytes;
  bool close = false;  // the server closes the connection once the bytes are sent
};

class CScriptedServer {
 public:
  using Script = std::function<ScriptedReply(const ScriptedRequest&)>;

  explicit CScriptedServer(Script script);
  ~CScriptedServer();
  CScriptedServer(const CScriptedServer&) = delete;
  CScriptedServer& operator=(const CScriptedServer&) = delete;

  std::string Url() const;
  // Every request so far, in arrival order.
  std::vector<ScriptedRequest> Requests() const;

 private:
  void Accept();
  void Serve(int fd, int connection);

  Script script;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> servers;
  std::vector<int> sockets;
  std::vector<ScriptedRequest> log;
  int connections = 0;
};

// The usual answers, spelled out for the scripts: the 200 that names the file, and the 206
// of a range, to which a script adds or changes what it needs.
struct ScriptedFile {
  std::string content;
  std::string etag = "\"v1\"";

  // "HTTP/1.1 200 OK" with the whole file (its first cut bytes only, when cut >= 0, and the
  // connection is then closed: an answer broken off).
  ScriptedReply Whole(std::int64_t cut = -1) const;
  // The status line and headers of a 206 for [first, last]; contentLength < 0 leaves the
  // header out; extra headers end in "\r\n".
  std::string PartialHead(std::int64_t first, std::int64_t last, std::int64_t contentLength,
                          const std::string& extra = {}) const;
  // A correct 206 for what the request asks.
  ScriptedReply Partial(const ScriptedRequest& request) const;
  // The last byte a request asks for.
  std::int64_t LastOf(const ScriptedRequest& request) const;
};
