// Which bytes of one answer to a range request reach the file: only those inside both the
// asked and the granted range, and none of an answer whose headers disagree.
#include "transfer/response_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace transfer {
namespace {

// Plays the caller of CResponseGate without a server: each row gives the headers and chunk sizes
// of one answer, and the loop checks what the gate lets through. Open judges the headers, Position
// tells where the next chunk belongs, Admit returns how many of its bytes may be written, and
// Close reports the end of a body that was not cut. The gate keeps position and fault between
// these calls, so their order matters. A second test brings gates into known states and compares
// the text made from them.
struct GateCase {
  const char* name;
  std::int64_t first;  // asked for [first, end)
  std::int64_t end;
  long status;
  const char* contentRange;
  std::int64_t contentLength;
  std::vector<std::int64_t> chunks;  // body bytes as they arrive
  bool opens;
  std::int64_t written;  // bytes let through, from first on
  ResponseFault fault;   // after the body, and Close when it was not cut
};

// For example, chunks of 90, 20 and 5 against a range of 100 bytes: 90 are admitted, then 10 of
// the 20, which is the cut, and the 5 are never offered.
TEST(ResponseGate, OnlyTheAskedAndGrantedRangeIsWritten) {
  // With no asked end, the granted range alone is the bound: "bytes 100-499/1000" admits 400
  // bytes, since the last position is inclusive.
  const std::int64_t OPEN = CResponseGate::OPEN_END;
  const GateCase cases[] = {
      {"exact answer", 100, 200, 206, "bytes 100-199/1000", 100, {60, 40}, true, 100, ResponseFault::NONE},
      {"exact answer without a length", 100, 200, 206, "bytes 100-199/1000", -1, {100}, true, 100,
       ResponseFault::NONE},
      {"body past the range until close", 100, 200, 206, "bytes 100-199/1000", -1, {90, 20, 5}, true,
       100, ResponseFault::OVERRUN},
      {"granted more than asked", 100, 200, 206, "bytes 100-299/1000", 200, {150, 50}, true, 100,
       ResponseFault::OVERRUN},
      {"granted less than asked", 100, 200, 206, "bytes 100-149/1000", 50, {50}, true, 50,
       ResponseFault::NONE},
      {"granted less, body runs on", 100, 200, 206, "bytes 100-149/1000", -1, {80}, true, 50,
       ResponseFault::OVERRUN},
      {"open request, part granted", 100, OPEN, 206, "bytes 100-499/1000", -1, {400, 1}, true, 400,
       ResponseFault::OVERRUN},
      {"open request to the end", 100, OPEN, 206, "bytes 100-999/1000", 900, {900}, true, 900,
       ResponseFault::NONE},
      {"short body until close", 100, 200, 206, "bytes 100-199/1000", -1, {30}, true, 30,
       ResponseFault::SHORT},
      {"length past the range", 100, 200, 206, "bytes 100-199/1000", 164, {164}, false, 0,
       ResponseFault::LENGTH_MISMATCH},
      {"length short of the range", 100, 200, 206, "bytes 100-199/1000", 50, {50}, false, 0,
       ResponseFault::LENGTH_MISMATCH},
      {"empty body for a range", 100, 200, 206, "bytes 100-199/1000", 0, {}, false, 0,
       ResponseFault::LENGTH_MISMATCH},
      {"another offset", 100, 200, 206, "bytes 0-99/1000", 100, {100}, false, 0, ResponseFault::WRONG_RANGE},
      {"no Content-Range", 100, 200, 206, "", 100, {100}, false, 0, ResponseFault::WRONG_RANGE},
      {"unknown total", 100, 200, 206, "bytes 100-199/*", 100, {100}, false, 0, ResponseFault::WRONG_RANGE},
      {"last before first", 100, 200, 206, "bytes 100-99/1000", 0, {}, false, 0, ResponseFault::WRONG_RANGE},
      {"a signed position", 0, 100, 206, "bytes 0--0/1000", 1, {1}, false, 0, ResponseFault::WRONG_RANGE},
      {"last past the total", 100, 200, 206, "bytes 100-1000/1000", 901, {901}, false, 0,
       ResponseFault::WRONG_RANGE},
      {"whole file", 100, 200, 200, "", 1000, {1000}, false, 0, ResponseFault::NOT_PARTIAL},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    CResponseGate gate(c.first, c.end);
    // Refused rows run on through the loop as well: Admit must then return 0, and Close must leave
    // the fault that Open set.
    ASSERT_EQ(gate.Open(c.status, c.contentRange, c.contentLength), c.opens);
    std::int64_t written = 0;
    bool cut = false;
    for (const std::int64_t chunk : c.chunks) {
      if (cut) break;  // the caller stops the answer at the first byte past its range
      // Read before Admit, which moves the position on past the bytes it lets through.
      const std::int64_t at = gate.Position();
      const std::int64_t admitted = gate.Admit(chunk);
      EXPECT_EQ(at, c.first + written) << "a byte out of place";
      written += admitted;
      cut = admitted < chunk;
    }
    // Only Close can tell a short body, such as 30 of 100 bytes; an overrun is already known from
    // the cut.
    if (!cut) gate.Close();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(gate.Position(), c.first + c.written);
    EXPECT_EQ(gate.Fault(), c.fault);
  }
}

TEST(ResponseGate, FaultsAreDescribedWithThePeerAndTheNumbers) {
  CResponseGate mismatch(0, 4096);
  mismatch.Open(206, "bytes 0-4095/65536", 8192);
  EXPECT_EQ(DescribeResponseFault(mismatch, "example.com:80"),
            "example.com:80 sent a Content-Length of 8192 bytes for the 4096 bytes of range 0-4095");
  // Without a length Open has nothing to compare, so the shortage shows only at Close.
  CResponseGate shortBody(0, 4096);
  shortBody.Open(206, "bytes 0-4095/65536", -1);
  shortBody.Admit(1000);
  shortBody.Close();
  EXPECT_EQ(DescribeResponseFault(shortBody, "example.com:80"),
            "example.com:80 ended its answer after 1000 of the 4096 bytes of range 0-4095");
  CResponseGate fine(0, 4096);
  fine.Open(206, "bytes 0-4095/65536", 4096);
  fine.Admit(4096);
  fine.Close();
  EXPECT_EQ(DescribeResponseFault(fine, "example.com:80"), "");
}

}  // namespace
}  // namespace transfer
