#include "download/task_report.h"

#include <json/value.h>

#include <cstdint>
#include <string>

#include "download/ansi_text.h"
#include "download/report_json_writer.h"

namespace {

// "%ld" of the low 32 bits: a speed at or above 2^31 shows as a negative number.
std::string FormatLow32(std::int64_t value) {
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

}  // namespace

// Member names are static strings: jsoncpp then keeps a pointer instead of a copy. The object is
// kept from one report to the next (every member is set each time), so its nine members are
// made once rather than for every report of every second.
std::u16string BuildReportJson(const DownTaskStatus& status) {
  thread_local Json::Value object(Json::objectValue);
  object[Json::StaticString("taskid")] = ToAnsi(status.taskId);
  object[Json::StaticString("url")] = ToAnsi(status.url);
  object[Json::StaticString("save_path")] = ToAnsi(status.savePath);
  object[Json::StaticString("task_status")] = status.status;
  object[Json::StaticString("total_size")] = std::to_string(status.totalSize);
  object[Json::StaticString("total_download")] = std::to_string(status.totalDownload);
  object[Json::StaticString("percent")] = status.percent;
  object[Json::StaticString("speed")] = FormatLow32(status.speed);
  object[Json::StaticString("speed_p2s")] = FormatLow32(status.speedP2s);
  return FromAnsi(WriteReportJson(object));
}

CIPCData BuildReportMessage(const std::u16string& json) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(REPORT_MESSAGE);
  writer.Write(json.c_str());
  return data;
}

void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status) {
  channel.Post(REPORT_ENDPOINT, BuildReportMessage(BuildReportJson(status)));
}
