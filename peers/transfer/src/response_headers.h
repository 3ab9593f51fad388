// The headers of one response that a range download needs; a new status line (a redirect or
// an interim response) starts the collection over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/response_gate.h"

namespace transfer {

struct ResponseHeaders {
  std::string statusPhrase;  // of the last status line
  std::string etag;  // strong only: a weak one does not promise identical bytes
  std::string lastModified;
  std::string contentRange;
  // "Connection: close", or an HTTP/1.0 answer: the server closes this connection after it.
  bool closesConnection = false;

  void Take(std::string_view line);
};

}  // namespace transfer
