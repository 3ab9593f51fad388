/*
 * Decides which body bytes of a range response may be used. Open checks status, Content-Range and
 * length before the first body byte and sets a window; Admit then lets bytes through up to the
 * window's end, and Close tells whether the window was filled. The first two return false or 0 on
 * trouble and leave the reason in fault, which DescribeResponseFault turns into text.
 */
#include "transfer/response_gate.h"

#include <algorithm>

namespace transfer {

namespace {

std::string RangeText(const ContentRange& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace

CResponseGate::CResponseGate(std::int64_t first, std::int64_t end)
    : askedFirst(first), askedEnd(end), position(first), windowEnd(first) {}

bool CResponseGate::Open(long status, std::string_view contentRange, std::int64_t length) {
  contentLength = length;
  if (status != 206) {
    fault = ResponseFault::NOT_PARTIAL;
    return false;
  }
  // Only the start must match, since bytes are placed from there; the end may differ from what was
  // asked.
  if (!ParseContentRange(contentRange, range) || range.first != askedFirst) {
    fault = ResponseFault::WRONG_RANGE;
    return false;
  }
  // Where the two disagree, neither says where the bytes belong.
  if (length >= 0 && length != range.last - range.first + 1) {
    fault = ResponseFault::LENGTH_MISMATCH;
    return false;
  }
  windowEnd = range.last + 1;
  // Asked for 100 up to 200, an answer of 100-149 gives a window end of 150, and one of 100-299
  // gives 200.
  if (askedEnd != OPEN_END) windowEnd = std::min(windowEnd, askedEnd);
  opened = true;
  return true;
}

std::int64_t CResponseGate::Admit(std::int64_t count) {
  if (!opened || count <= 0) return 0;
  bodyBytes += count;
  // With position 140 and window end 150, a block of 16 keeps 10 and records OVERRUN, while
  // bodyBytes grows by the full 16.
  const std::int64_t kept = std::min(count, windowEnd - position);
  position += kept;
  if (kept < count) fault = ResponseFault::OVERRUN;
  return kept;
}

ResponseFault CResponseGate::Close() {
  // An earlier fault is kept, so an overrun is not reported as short.
  if (opened && fault == ResponseFault::NONE && position < windowEnd) fault = ResponseFault::SHORT;
  return fault;
}

std::string DescribeResponseFault(const CResponseGate& gate, const std::string& peer) {
  const ContentRange& range = gate.Range();
  const std::int64_t size = range.last - range.first + 1;
  switch (gate.Fault()) {
    case ResponseFault::NONE:
    case ResponseFault::NOT_PARTIAL:
      return {};
    case ResponseFault::WRONG_RANGE:
      return peer + " answered a range request with another range";
    case ResponseFault::LENGTH_MISMATCH:
      return peer + " sent a Content-Length of " + std::to_string(gate.ContentLength()) +
             " bytes for the " + std::to_string(size) + " bytes of range " + RangeText(range);
    case ResponseFault::OVERRUN:
      return peer + " sent more than the " + std::to_string(size) + " bytes of range " +
             RangeText(range);
    case ResponseFault::SHORT:
      return peer + " ended its answer after " + std::to_string(gate.BodyBytes()) + " of the " +
             std::to_string(size) + " bytes of range " + RangeText(range);
  }
  return {};
}

}  // namespace transfer
