#include "command_messages.h"

#include <cstring>

namespace {

// Resume, stop and delete share this shape and differ only in the name.
CIPCData BuildTaskMessage(const char* name, const std::u16string& taskId) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  writer.Write(taskId.c_str());
  return data;
}

}  // namespace

CIPCData BuildStartMessage(const std::u16string& taskId, const std::u16string& url,
                           const std::u16string& savePath) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(MSG_DOWN_START);
  writer.Write(taskId.c_str());
  writer.Write(url.c_str());
  writer.Write(savePath.c_str());
  return data;
}

CIPCData BuildResumeMessage(const std::u16string& taskId) {
  return BuildTaskMessage(MSG_DOWN_RESUME, taskId);
}

CIPCData BuildStopMessage(const std::u16string& taskId) {
  return BuildTaskMessage(MSG_DOWN_STOP, taskId);
}

CIPCData BuildDeleteMessage(const std::u16string& taskId) {
  return BuildTaskMessage(MSG_DOWN_DELETE, taskId);
}

CIPCData BuildSpeedLimitMessage(std::int32_t download, std::int32_t upload) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(MSG_DOWN_SPEED_LIMIT);
  writer.Write(static_cast<int>(download));
  writer.Write(static_cast<int>(upload));
  return data;
}

CIPCData BuildFailReasonRequest(std::uint32_t clientProcess) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(MSG_WANT_FAIL_REASON);
  writer.Write(static_cast<int>(clientProcess));
  return data;
}

bool ReadReport(const CIPCData& message, std::u16string& json) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* text = nullptr;
  if (!reader.Read(name) || std::strcmp(name, MSG_TASK_RESULT) != 0) return false;
  if (!reader.Read(text)) return false;
  json = text;
  return true;
}

bool ReadFailReason(const CIPCData& message, std::u16string& taskId, std::u16string& reason) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* id = nullptr;
  const char16_t* text = nullptr;
  if (!reader.Read(name) || std::strcmp(name, MSG_TASK_FAIL_REASON) != 0) return false;
  if (!reader.Read(id) || !reader.Read(text)) return false;
  taskId = id;
  reason = text;
  return true;
}
