/*
 * Plays scripted HTTP answers over loopback sockets, with one thread accepting and one more per
 * connection. A connection's thread gathers bytes until a blank line ends a request head, answers
 * .torrent paths itself, and otherwise logs the request, hands it to the script and sends the
 * bytes it returns. The mutex guards the log and socket list these threads share. The ScriptedFile
 * methods build ordinary answers for a script to return or alter.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
    // client that has gone could end the test process with SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

constexpr char NO_TORRENT[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// "GET /path.torrent HTTP/1.1"
bool IsTorrentRequest(const std::string& head) {
  const std::string line = head.substr(0, head.find("\r\n"));
  const std::size_t pathEnd = line.rfind(' ');
  return pathEnd != std::string::npos && pathEnd >= 8 &&
         line.compare(pathEnd - 8, 8, ".torrent") == 0;
}

// "Range: bytes=first-[last]" among the request's header lines.
void ParseRange(const std::string& head, ScriptedRequest& request) {
  // Lowering keeps the length, so an offset found in the copy holds in head too; 15 is the length
  // of the text searched for.
  const std::string lower = Lower(head);
  const std::size_t at = lower.find("\r\nrange: bytes=");
  if (at == std::string::npos) return;
  const char* text = head.c_str() + at + 15;
  std::int64_t first = 0;
  auto [end, error] = std::from_chars(text, head.c_str() + head.size(), first);
  // "bytes=100-" sets first and leaves last empty. For "bytes=-500" the number read is -500 with
  // no dash after it, so the request counts as one without a range.
  if (error != std::errc() || *end != '-') return;
  request.first = first;
  std::int64_t last = 0;
  if (std::from_chars(end + 1, head.c_str() + head.size(), last).ec == std::errc()) request.last = last;
}

}  // namespace

CScriptedServer::CScriptedServer(Script script) : script(std::move(script)) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port asked for is 0: the system picks a free one and getsockname reads it back.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::listen(listener, 64) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  acceptor = std::thread([this] { Accept(); });
}

CScriptedServer::~CScriptedServer() {
  stopping.store(true);
  ::shutdown(listener, SHUT_RDWR);
  // Once the acceptor has ended, nothing more is added to the sockets and servers walked below.
  if (acceptor.joinable()) acceptor.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const int fd : sockets) ::shutdown(fd, SHUT_RDWR);  // unblocks a send
  }
  // Joined without the mutex, which a connection's thread may still need for logging. Closing
  // waits for the joins, so no thread uses a descriptor number the system has given out again.
  for (std::thread& server : servers) server.join();
  for (const int fd : sockets) ::close(fd);
  ::close(listener);
}

std::string CScriptedServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port) + "/file";
}

std::vector<ScriptedRequest> CScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex);
  return log;
}

void CScriptedServer::Accept() {
  while (!stopping.load()) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex);
    sockets.push_back(fd);
    const int number = ++connections;
    servers.emplace_back([this, fd, number] { Serve(fd, number); });
  }
}

void CScriptedServer::Serve(int fd, int connection) {
  std::string pending;
  int onConnection = 0;
  char buffer[4096];
  while (!stopping.load()) {
    const std::size_t headEnd = pending.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;  // the client closed it
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Bytes past the blank line stay in pending as the start of the next request, so pipelined
    // requests are answered in turn.
    const std::string head = pending.substr(0, headEnd + 2);
    pending.erase(0, headEnd + 4);
    // The Relay library first asks for a torrent beside the file: the scripts serve a file
    // that has none, and see only the requests for the file.
    if (IsTorrentRequest(head)) {
      if (!SendAll(fd, NO_TORRENT)) break;
      continue;
    }
    ScriptedRequest request;
    request.connection = connection;
    request.onConnection = ++onConnection;
    ParseRange(head, request);
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Numbering and logging share one lock, so request n sits at log[n - 1] even when
      // connections compete.
      request.number = static_cast<int>(log.size()) + 1;
      log.push_back(request);
    }
    // Runs with the mutex released, so a script may call Requests(), and different connections can
    // be in the script at once.
    const ScriptedReply reply = script(request);
    if (!SendAll(fd, reply.bytes) || reply.close) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // The descriptor is closed by the destructor's list only after this thread is done with it.
}

ScriptedReply ScriptedFile::Whole(std::int64_t cut) const {
  std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) +
                      "\r\nETag: " + etag +
                      "\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nAccept-Ranges: bytes\r\n\r\n";
  // Content-Length gives the full size even for a cut: of 1000 bytes cut at 100, the client is
  // promised 1000 and gets 100.
  if (cut < 0) return {bytes + content, false};
  return {bytes + content.substr(0, static_cast<std::size_t>(cut)), true};
}

std::string ScriptedFile::PartialHead(std::int64_t first, std::int64_t last,
                                      std::int64_t contentLength, const std::string& extra) const {
  std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                     "-" + std::to_string(last) + "/" + std::to_string(content.size()) +
                     "\r\nETag: " + etag + "\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
  if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  return head + extra + "\r\n";
}

std::int64_t ScriptedFile::LastOf(const ScriptedRequest& request) const {
  const auto end = static_cast<std::int64_t>(content.size()) - 1;
  return request.last ? std::min(*request.last, end) : end;
}

ScriptedReply ScriptedFile::Partial(const ScriptedRequest& request) const {
  if (!request.first) return Whole();
  // first must lie within the content, since substr throws for a start past its end. Both ends are
  // inclusive: 100-199 sends 100 bytes.
  const std::int64_t first = *request.first;
  const std::int64_t last = LastOf(request);
  return {PartialHead(first, last, last - first + 1) +
              content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)),
          false};
}
