// Which bytes of one answer to a range request may be written, and where. The request asked
// for [first, end); the answer's headers say which range it grants and how long its body is.
// Only bytes inside both the asked and the granted range are written: a body that runs past
// its Content-Range would otherwise land on the next range's bytes, and one whose
// Content-Length disagrees with its Content-Range cannot be trusted at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/response_headers.h"

namespace transfer {

enum class ResponseFault {
  NONE,
  NOT_PARTIAL,      // not a 206: the caller decides what a whole answer or an error means
  WRONG_RANGE,      // no usable Content-Range, or one that does not start at the asked offset
  LENGTH_MISMATCH,  // a Content-Length other than the Content-Range's size: nothing is written
  OVERRUN,          // the body ran past the range; the bytes beyond it were dropped
  SHORT,            // the body ended before the range did
};

class CResponseGate {
 public:
  static constexpr std::int64_t OPEN_END = -1;

  // A request for the bytes from first up to end (OPEN_END: to the end of the file).
  explicit CResponseGate(std::int64_t first = 0, std::int64_t end = OPEN_END);

  // The answer's status and headers, at its first body byte (or its end, for an empty body).
  // contentLength: -1 when the answer had none (chunked, or ended by the connection's close).
  // False: not one byte of this answer may be written (Fault says why).
  bool Open(long status, std::string_view contentRange, std::int64_t contentLength);
  // count more body bytes arrived: how many of them, from their start, go to the file at
  // Position(); the rest are past the range (OVERRUN) and the answer must be cut there.
  std::int64_t Admit(std::int64_t count);
  // The answer ended by itself: SHORT when it stopped before the end of the window.
  ResponseFault Close();

  bool IsOpen() const { return opened; }
  // Where the next admitted byte goes, and one past the last one that may be written.
  std::int64_t Position() const { return position; }
  std::int64_t WindowEnd() const { return windowEnd; }
  const ContentRange& Range() const { return range; }
  std::int64_t ContentLength() const { return contentLength; }
  std::int64_t BodyBytes() const { return bodyBytes; }
  ResponseFault Fault() const { return fault; }

 private:
  std::int64_t askedFirst;
  std::int64_t askedEnd;
  bool opened = false;
  ContentRange range;
  std::int64_t contentLength = -1;
  std::int64_t position = 0;
  std::int64_t windowEnd = 0;
  std::int64_t bodyBytes = 0;  // every body byte that arrived, dropped ones included
  ResponseFault fault = ResponseFault::NONE;
};

// The failure text for a gate's fault; peer is "host:port". Empty for NONE and NOT_PARTIAL.
std::string DescribeResponseFault(const CResponseGate& gate, const std::string& peer);

}  // namespace transfer
