#include "download/task_report.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "download/ansi_text.h"
#include "download/report_json_writer.h"

namespace {

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void AppendQuotedInteger(std::string& out, std::int64_t value) {
  out.push_back('"');
  AppendInteger(out, value);
  out.push_back('"');
}

// "%ld" of the low 32 bits: a speed at or above 2^31 shows as a negative number.
std::int64_t Low32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void AppendAnsiString(std::string& out, std::u16string_view wide, std::string& scratch) {
  ToAnsiInto(wide, scratch);
  AppendReportString(out, scratch);
}

// Written straight from the record, members in byte order of their names, as the compact writer
// lays out the nine-member object; both buffers are kept from one report to the next, since
// every downloading task is reported every second.
const std::string& ComposeReportText(const DownTaskStatus& status) {
  thread_local std::string out;
  thread_local std::string scratch;
  out.clear();
  out += "{\"percent\":";
  AppendReportReal(out, status.percent);
  out += ",\"save_path\":";
  AppendAnsiString(out, status.savePath, scratch);
  out += ",\"speed\":";
  AppendQuotedInteger(out, Low32(status.speed));
  out += ",\"speed_p2s\":";
  AppendQuotedInteger(out, Low32(status.speedP2s));
  out += ",\"task_status\":";
  AppendInteger(out, status.status);
  out += ",\"taskid\":";
  AppendAnsiString(out, status.taskId, scratch);
  out += ",\"total_download\":";
  AppendQuotedInteger(out, status.totalDownload);
  out += ",\"total_size\":";
  AppendQuotedInteger(out, status.totalSize);
  out += ",\"url\":";
  AppendAnsiString(out, status.url, scratch);
  out += "}\n";
  return out;
}

}  // namespace

std::string BuildReportText(const DownTaskStatus& status) { return ComposeReportText(status); }

std::u16string BuildReportJson(const DownTaskStatus& status) {
  return FromAnsi(ComposeReportText(status));
}

CIPCData BuildReportMessage(const std::u16string& json) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(MSG_TASK_RESULT);
  writer.Write(json.c_str());
  return data;
}

void PostTaskReport(CIPCChannel& channel, const DownTaskStatus& status) {
  channel.Post(ENDPOINT_CLIENT, BuildReportMessage(BuildReportJson(status)));
}

CIPCData BuildFailReasonMessage(const std::u16string& taskId, const std::u16string& reason) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(MSG_TASK_FAIL_REASON);
  writer.Write(taskId.c_str());
  writer.Write(reason.c_str());
  return data;
}

void PostTaskFailReason(CIPCChannel& channel, const std::u16string& taskId,
                        const std::u16string& reason) {
  channel.Post(ENDPOINT_CLIENT, BuildFailReasonMessage(taskId, reason));
}
