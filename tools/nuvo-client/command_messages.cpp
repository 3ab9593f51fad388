#include "command_messages.h"

#include <cstring>

namespace {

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
  writer.Write("IPC_Process_OnDownStart");
  writer.Write(taskId.c_str());
  writer.Write(url.c_str());
  writer.Write(savePath.c_str());
  return data;
}

CIPCData BuildResumeMessage(const std::u16string& taskId) {
  return BuildTaskMessage("IPC_Process_OnDownResume", taskId);
}

CIPCData BuildStopMessage(const std::u16string& taskId) {
  return BuildTaskMessage("IPC_Process_OnDownStop", taskId);
}

CIPCData BuildDeleteMessage(const std::u16string& taskId) {
  return BuildTaskMessage("IPC_Process_OnDownDelete", taskId);
}

CIPCData BuildSpeedLimitMessage(std::int32_t download, std::int32_t upload) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("IPC_Process_OnDownSpeedLimit");
  writer.Write(static_cast<int>(download));
  writer.Write(static_cast<int>(upload));
  return data;
}

CIPCData BuildFailReasonRequest(std::uint32_t clientProcess) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(FAIL_REASON_REQUEST_NAME);
  writer.Write(static_cast<int>(clientProcess));
  return data;
}

bool ReadReport(const CIPCData& message, std::u16string& json) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* text = nullptr;
  if (!reader.Read(name) || std::strcmp(name, REPORT_MESSAGE_NAME) != 0) return false;
  if (!reader.Read(text)) return false;
  json = text;
  return true;
}

bool ReadFailReason(const CIPCData& message, std::u16string& taskId, std::u16string& reason) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  const char16_t* id = nullptr;
  const char16_t* text = nullptr;
  if (!reader.Read(name) || std::strcmp(name, FAIL_REASON_MESSAGE_NAME) != 0) return false;
  if (!reader.Read(id) || !reader.Read(text)) return false;
  taskId = id;
  reason = text;
  return true;
}
