// What a failed attempt means for the transfer (try again, the server said no, give up) and the
// short text that names its cause for the user.
#pragma once

#include <string>

#include <curl/curl.h>

enum class FailureKind {
  Transient,  // the network or the server may do better on the next attempt
  Refused,    // the server answered with an HTTP error status
  Fatal,      // the link, TLS or the local file: another attempt ends the same
};

struct AttemptFailure {
  FailureKind kind = FailureKind::Fatal;
  std::string reason;
};

// An attempt that libcurl ended with code; httpStatus and phrase come from the last status line.
AttemptFailure DescribeCurlFailure(CURLcode code, long httpStatus, const std::string& phrase,
                                   const std::string& address);
// "HTTP 404 Not Found"; the phrase is left out when the server sent none, and its control
// characters are shown as escapes.
std::string DescribeHttpStatus(long status, const std::string& phrase);
// The system's text for errnoValue, lower-case: "permission denied".
std::string ErrorText(int errnoValue);
// A local file step on path that failed with errnoValue.
std::string DescribeFileError(int errnoValue, const std::string& path);
// "host:port" of address, the port filled in from the scheme; the address itself when unparsable.
std::string PeerOf(const std::string& address);
