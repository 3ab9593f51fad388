// Why a task failed, as the short lower-case texts that XL_GetTaskFailReason hands out. Each
// names the cause and what it concerns: "HTTP 404 Not Found", "connection refused by
// 127.0.0.1:8080", "disk full writing /games/x.zip.td".
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace xldl {

// The system's text for an errno, first letter in lower case: "permission denied".
std::string SystemErrorText(int error);

// "HTTP 404 Not Found": the server's own phrase (control characters shown as escapes), else
// the standard one, else the bare status.
std::string HttpStatusReason(long status, std::string_view phrase);

// A working file that could not be opened or written: "disk full writing P",
// "cannot write P (permission denied)".
std::string FileReason(const std::string& path, int error);

// What curl knew about a failed attempt.
struct ConnectionFacts {
  std::string host;      // as in the address asked last (after redirects)
  std::string hostPort;  // "host:port"
  long osError = 0;      // the system's code for the failed connect or transfer, 0 when none
  bool connected = false;
  int stallSeconds = 0;     // the stall bound in force
  std::string curlDetail;  // curl's error buffer, may be empty
};

// The host and "host:port" of an address (the address itself when it does not parse).
void SetHostOf(const std::string& address, ConnectionFacts& facts);

// A network or TLS failure; CURLE_OK stands for a body that ended short of its size.
std::string CurlReason(CURLcode code, const ConnectionFacts& facts);

// The same from what a failed connection saw: the address it asked last, the system's code,
// whether it had connected and curl's own text.
std::string ConnectionReason(CURLcode code, const std::string& address, long osError,
                             bool connected, const std::string& curlDetail, int stallSeconds);

}  // namespace xldl
