// libFuzzer target: arbitrary task status values through BuildReportJson and
// BuildReportMessage, and the JSON text read back with jsoncpp.
//
// Input: byte 0 holds flags (bit 0: the strings are UTF-16LE pairs, else one code unit per byte;
// bit 1: the percent is a float, as the Thunder SDK reports progress, else the ratio of two
// 64-bit integers, as the Relay item computes it). Then status (4 bytes), total size, total
// download, speed and speedP2s (8 bytes each), the percent's bytes (4 or 16), all
// little-endian; then the task id, url, save path and file name, each a length byte (in code
// units) and its text. Missing bytes read as zero.
#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "download/ansi_text.h"
#include "download/report_json_writer.h"
#include "report_json_value_writer.h"
#include "download/task_report.h"
#include "ipc/ipc_reader.h"
#include "platform/code_page.h"

namespace {

// The members in ascending byte order of their names, as they must appear in the text.
constexpr const char* MEMBERS[] = {"percent",     "save_path", "speed",
                                   "speed_p2s",   "task_status", "taskid",
                                   "total_download", "total_size", "url"};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "report_json_fuzz: %s\n", what);
  std::abort();
}

class CInput {
 public:
  CInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  std::uint64_t Bits(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{Byte()} << (8 * i);
    return value;
  }

  std::u16string Text(bool wide) {
    const std::size_t units = Byte();
    std::u16string text;
    for (std::size_t i = 0; i < units && at < size; ++i) {
      text.push_back(static_cast<char16_t>(wide ? Bits(2) : Byte()));
    }
    return text;
  }

 private:
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }

  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

DownTaskStatus ReadStatus(CInput& in, bool& wide) {
  const auto flags = static_cast<std::uint8_t>(in.Bits(1));
  wide = (flags & 1) != 0;
  DownTaskStatus status;
  status.status = static_cast<std::int32_t>(in.Bits(4));
  status.totalSize = static_cast<std::int64_t>(in.Bits(8));
  status.totalDownload = static_cast<std::int64_t>(in.Bits(8));
  status.speed = static_cast<std::int64_t>(in.Bits(8));
  status.speedP2s = static_cast<std::int64_t>(in.Bits(8));
  if ((flags & 2) != 0) {
    const auto bits = static_cast<std::uint32_t>(in.Bits(4));
    float progress = 0;
    std::memcpy(&progress, &bits, sizeof progress);
    status.percent = static_cast<double>(progress);
  } else {
    const auto received = static_cast<std::int64_t>(in.Bits(8));
    const auto total = static_cast<std::int64_t>(in.Bits(8));
    status.percent = total == 0 ? 0.0 : static_cast<double>(received) / static_cast<double>(total);
  }
  status.taskId = in.Text(wide);
  status.url = in.Text(wide);
  status.savePath = in.Text(wide);
  status.fileName = in.Text(wide);
  return status;
}

bool IsAscii(const std::u16string& text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

Json::Value Parse(const std::string& text) {
  Json::Value settings;
  Json::CharReaderBuilder::strictMode(&settings);
  Json::CharReaderBuilder builder;
  builder.settings_ = settings;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    std::fprintf(stderr, "report_json_fuzz: %s\n%s\n", text.c_str(), errors.c_str());
    Require(false, "the report does not parse as JSON");
  }
  return root;
}

void CheckString(const Json::Value& root, const char* member, const std::string& expected) {
  Require(root[member].isString() && root[member].asString() == expected, member);
}

void CheckText(const std::u16string& json) {
  Require(!json.empty() && json.back() == u'\n', "the report does not end with a line feed");
  for (std::size_t i = 0; i + 1 < json.size(); ++i) {
    Require(json[i] >= 0x20, "a raw control character in the report");
  }
  Require(json.starts_with(u"{\"percent\":"), "the report does not start with percent");
}

void CheckMembers(const Json::Value& root, const DownTaskStatus& status) {
  Require(root.isObject() && root.size() == std::size(MEMBERS), "not an object of nine members");
  std::ptrdiff_t last = -1;
  for (const char* member : MEMBERS) {
    Require(root.isMember(member), member);
    Require(root[member].getOffsetStart() > last, "members out of byte order");
    last = root[member].getOffsetStart();
  }
  Require(root["task_status"].isInt() && root["task_status"].asInt() == status.status,
          "task_status");
  CheckString(root, "total_size", std::to_string(status.totalSize));
  CheckString(root, "total_download", std::to_string(status.totalDownload));
  CheckString(root, "speed",
              std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(status.speed))));
  CheckString(root, "speed_p2s", std::to_string(static_cast<std::int32_t>(
                                     static_cast<std::uint32_t>(status.speedP2s))));

  const Json::Value& percent = root["percent"];
  if (std::isfinite(status.percent)) {
    // Sixteen significant digits: within half a unit of the sixteenth.
    Require(percent.isDouble(), "percent is not a real");
    const double back = percent.asDouble();
    Require(std::fabs(back - status.percent) <= 1e-15 * std::fabs(status.percent),
            "percent does not read back");
  } else {
    Require(percent.isNull(), "a percent that is not a number is not null");
  }

  // What the code page made of each string must arrive unchanged through the JSON layer; for
  // plain ASCII that is the string itself.
  const std::pair<const char*, const std::u16string*> strings[] = {
      {"taskid", &status.taskId}, {"url", &status.url}, {"save_path", &status.savePath}};
  for (const auto& [member, wide] : strings) {
    const std::string expected = platform::WideToUtf8(FromAnsi(ToAnsi(*wide)));
    if (IsAscii(*wide)) Require(expected == platform::WideToUtf8(*wide), member);
    CheckString(root, member, expected);
  }
}

// The text is written straight from the record; it must equal, byte for byte, the text of the
// nine members set on a Json::Value and written by the same writer.
void CheckAgainstJsonValue(const DownTaskStatus& status) {
  auto low32 = [](std::int64_t v) {
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  };
  Json::Value object(Json::objectValue);
  object["taskid"] = ToAnsi(status.taskId);
  object["url"] = ToAnsi(status.url);
  object["save_path"] = ToAnsi(status.savePath);
  object["task_status"] = status.status;
  object["total_size"] = std::to_string(status.totalSize);
  object["total_download"] = std::to_string(status.totalDownload);
  object["percent"] = status.percent;
  object["speed"] = low32(status.speed);
  object["speed_p2s"] = low32(status.speedP2s);
  Require(BuildReportText(status) == WriteReportJson(object),
          "the text differs from the Json::Value route");
}

void CheckMessage(const std::u16string& json) {
  const CIPCData message = BuildReportMessage(json);
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* text = nullptr;
  Require(reader.Read(name) && std::strcmp(name, MSG_TASK_RESULT) == 0, "message name");
  Require(reader.Read(text) && json == text, "the message does not carry the whole report");
  Require(reader.EndOfData(), "the message has more than two items");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CInput input(data, size);
  bool wide = false;
  const DownTaskStatus status = ReadStatus(input, wide);
  const std::u16string json = BuildReportJson(status);
  CheckText(json);
  CheckMembers(Parse(platform::WideToUtf8(json)), status);
  CheckMessage(json);
  CheckAgainstJsonValue(status);
  return 0;
}
