// libFuzzer target: the byte stream a server sends on a range connection (status line,
// headers, body, trailing bytes, the close), framed the way libcurl frames it, through the
// header collector and the response gate the range connections use, against a model of which
// bytes may reach which offsets.
//
// Input: the asked first byte (4 bytes), the asked length (4 bytes, 0: to the end of the file),
// both little-endian, a chunk byte (body bytes arrive in pieces of 1 + its value), then the
// stream. The stream's end is the server's close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/response_headers.h"
#include "transfer/response_gate.h"

namespace {

using transfer::CResponseGate;
using transfer::ResponseFault;

constexpr const char* PEER = "192.0.2.1:80";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "range_answer_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t Le32(const std::uint8_t* data) {
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of "name: value" when the line's name is name, any case, the colon right after it.
std::optional<std::string_view> Value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Lower(line[i]) != name[i]) return std::nullopt;
  }
  return Trimmed(line.substr(name.size() + 1));
}

// Decimal digits only, no sign, within int64.
std::optional<std::int64_t> Decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct Range {
  std::int64_t first;
  std::int64_t last;
};

// The model's reading of a Content-Range: "bytes first-last/total", first <= last < total.
std::optional<Range> ModelRange(std::string_view text) {
  if (text.substr(0, 6) != "bytes ") return std::nullopt;
  text.remove_prefix(6);
  const std::size_t dash = text.find('-');
  const std::size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = Decimal(text.substr(0, dash));
  const auto last = Decimal(text.substr(dash + 1, slash - dash - 1));
  const auto total = Decimal(text.substr(slash + 1));
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return Range{*first, *last};
}

// One header block as libcurl reads it: the status line and the header lines, each with its
// line end, up to the empty line.
struct Block {
  std::vector<std::string_view> lines;
  int status = 0;
  bool complete = false;  // the empty line came
};

Block ReadBlock(std::string_view& stream) {
  Block block;
  while (!stream.empty()) {
    const std::size_t end = stream.find('\n');
    if (end == std::string_view::npos) {
      stream = {};
      return block;  // headers cut off by the close: no body
    }
    const std::string_view line = stream.substr(0, end + 1);
    stream.remove_prefix(end + 1);
    if (line == "\r\n" || line == "\n") {
      block.complete = true;
      return block;
    }
    block.lines.push_back(line);
  }
  return block;
}

// "HTTP/1.x NNN": the status, 0 when the line is not one (libcurl refuses such an answer).
int StatusOf(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return 0;
  const auto code = Decimal(line.substr(9, 3));
  if (!code || *code < 100 || (line.size() > 12 && line[12] != ' ' && line[12] != '\r' && line[12] != '\n')) {
    return 0;
  }
  return static_cast<int>(*code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::int64_t first = Le32(data);
  const std::uint32_t length = Le32(data + 4);
  const std::int64_t end = length == 0 ? CResponseGate::OPEN_END : first + length;
  const std::size_t chunk = 1 + data[8];
  std::string_view stream(reinterpret_cast<const char*>(data + 9), size - 9);

  // Interim answers (1xx but 101) come before the final one; each status line starts the
  // collection over.
  transfer::ResponseHeaders headers;
  Block block;
  for (;;) {
    block = ReadBlock(stream);
    if (!block.complete || block.lines.empty()) return 0;
    block.status = StatusOf(block.lines.front());
    if (block.status == 0) return 0;  // no HTTP answer: nothing reaches the file
    for (const std::string_view line : block.lines) headers.Take(line);
    if (block.status >= 200 || block.status == 101) break;
  }
  // libcurl's framing: the last Content-Length (one it cannot read refuses the answer), else
  // the body runs to the close. What follows a Content-Length's body is not this answer's.
  std::int64_t contentLength = -1;
  std::string modelRange;
  bool modelHasRange = false;
  for (const std::string_view line : block.lines) {
    if (line.substr(0, 5) == "HTTP/") {  // a status-like line inside the block resets both
      modelRange.clear();
      modelHasRange = false;
    }
    if (const auto value = Value(line, "content-length")) {
      const auto number = Decimal(*value);
      if (!number) return 0;
      contentLength = *number;
    }
    if (const auto value = Value(line, "content-range")) {
      modelRange = std::string(*value);
      modelHasRange = true;
    }
  }
  Require(headers.contentRange == (modelHasRange ? modelRange : std::string()),
          "the collected Content-Range is not the final answer's last one");
  const std::size_t bodySize = contentLength >= 0
                                   ? static_cast<std::size_t>(std::min<std::int64_t>(
                                         contentLength, static_cast<std::int64_t>(stream.size())))
                                   : stream.size();
  const std::string_view body = stream.substr(0, bodySize);
  const bool endedByItself = contentLength < 0 || bodySize == static_cast<std::size_t>(contentLength);

  // The model: which bytes may be written, and what the gate must say.
  const std::optional<Range> range = ModelRange(headers.contentRange);
  ResponseFault openFault = ResponseFault::NONE;
  if (block.status != 206) {
    openFault = ResponseFault::NOT_PARTIAL;
  } else if (!range || range->first != first) {
    openFault = ResponseFault::WRONG_RANGE;
  } else if (contentLength >= 0 && contentLength != range->last - range->first + 1) {
    openFault = ResponseFault::LENGTH_MISMATCH;
  }
  std::int64_t window = 0;
  if (openFault == ResponseFault::NONE) {
    const std::int64_t windowEnd = end == CResponseGate::OPEN_END ? range->last + 1
                                                                  : std::min(range->last + 1, end);
    window = windowEnd - first;
  }

  CResponseGate gate(first, end);
  const bool opened = gate.Open(block.status, headers.contentRange, contentLength);
  Require(opened == (openFault == ResponseFault::NONE), "the gate opened against the model");
  if (!opened) {
    Require(gate.Fault() == openFault, "the gate refused for another reason than the model");
    Require(gate.Admit(static_cast<std::int64_t>(body.size())) == 0, "a refused answer let bytes through");
    Require(!DescribeResponseFault(gate, PEER).empty() == (openFault != ResponseFault::NOT_PARTIAL),
            "a refusal without its text");
    return 0;
  }
  Require(gate.Range().first == range->first && gate.Range().last == range->last,
          "the gate read another range");

  // The connection writes what the gate admits at the gate's position, and cuts the answer at
  // the first byte past the window.
  std::int64_t written = 0;
  bool cut = false;
  for (std::size_t at = 0; at < body.size() && !cut; at += chunk) {
    const std::size_t piece = std::min(chunk, body.size() - at);
    const std::int64_t position = gate.Position();
    const std::int64_t admitted = gate.Admit(static_cast<std::int64_t>(piece));
    Require(position == first + written, "a byte written out of its place");
    Require(admitted >= 0 && admitted <= static_cast<std::int64_t>(piece), "admitted more than arrived");
    Require(gate.Position() == position + admitted, "the position is not past the admitted bytes");
    Require(gate.Position() <= first + window, "a byte past the asked and granted range");
    // Every admitted byte is the body's byte for that offset (body byte i is at first + i).
    Require(static_cast<std::size_t>(written) == at, "admitted bytes do not follow the body");
    written += admitted;
    cut = admitted < static_cast<std::int64_t>(piece);
  }
  Require(written == std::min<std::int64_t>(window, static_cast<std::int64_t>(body.size())),
          "not every byte of the window that came was written");
  Require(cut == (static_cast<std::int64_t>(body.size()) > window), "cut against the model");
  ResponseFault fault = gate.Fault();
  if (!cut && endedByItself) fault = gate.Close();
  ResponseFault expected = ResponseFault::NONE;
  if (cut) {
    expected = ResponseFault::OVERRUN;
  } else if (endedByItself && written < window) {
    expected = ResponseFault::SHORT;
  }
  Require(fault == expected, "the gate's verdict on the body is not the model's");
  const std::string text = DescribeResponseFault(gate, PEER);
  Require(text.empty() == (fault == ResponseFault::NONE), "a fault without its text, or a text without one");
  Require(text.empty() || text.compare(0, std::string_view(PEER).size(), PEER) == 0,
          "a fault's text does not name the server");
  return 0;
}
