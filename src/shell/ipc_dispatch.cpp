// The client's commands to endpoint 4: a name under COMMAND_PREFIX and its items.
// Each decoding starts from the first item with a reader of its own; a read that faults leaves
// the values not yet read null or 0, and the command is still carried out with them.
#include <cstring>
#include <string>

#include "shell/ipc_dispatch.h"

#include "shell/down_process.h"

namespace {

// A null item becomes an empty string, because building a std::u16string from a null pointer is
// undefined.
std::u16string Owned(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// An unreadable or null name comes back as "", so callers can compare or copy it without a null
// test.
const char* ReadName(const CIPCData& message) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  if (!reader.Read(name) || name == nullptr) return "";
  return name;
}

// Skips the name, then fills values in order and stops at the first failure, nulling that slot.
// Later slots keep what the caller put there, so callers preset them. TRUE also requires that
// nothing follows the last item.
BOOL DecodeStrings(const CIPCData& message, const char16_t** values, int count) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  if (!reader.Read(name)) return FALSE;
  for (int i = 0; i < count; ++i) {
    if (!reader.Read(values[i])) {
      values[i] = nullptr;
      return FALSE;
    }
  }
  return reader.EndOfData() ? TRUE : FALSE;
}

// When the name cannot be read, both outputs are left untouched, so the caller must initialise
// them. Otherwise both are assigned, and second is 0 when the first integer fails, since b is then
// not read.
BOOL DecodeIntegers(const CIPCData& message, std::int32_t& first, std::int32_t& second) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  if (!reader.Read(name)) return FALSE;
  int a = 0;
  int b = 0;
  bool ok = reader.Read(a);
  if (ok) ok = reader.Read(b);
  first = a;
  second = b;
  return ok && !reader.Faulted() && reader.EndOfData() ? TRUE : FALSE;
}

}  // namespace

bool ReadFailReasonRequest(const CIPCData& message, std::uint32_t& clientProcess) {
  if (std::strcmp(ReadName(message), MSG_WANT_FAIL_REASON) != 0) return false;
  IPC::CReader reader(message);
  const char* name = nullptr;
  int process = 0;
  if (!reader.Read(name) || !reader.Read(process) || reader.Faulted() || !reader.EndOfData()) {
    return false;
  }
  clientProcess = static_cast<std::uint32_t>(process);
  return clientProcess != 0;
}

bool IsProcessCommand(const CIPCData& message) {
  // Compares the prefix's 12 characters without its terminator: "IPC_Process_OnDownStop" matches,
  // while "IPC_Process" ends where the last underscore is expected and does not.
  return std::strncmp(ReadName(message), COMMAND_PREFIX, COMMAND_PREFIX_LENGTH) == 0;
}

CIPCData CDownProcess::OnReceive(const CIPCData& message) {
  if (IsProcessCommand(message)) return OnIPCMessage(message);
  return CIPCData(nullptr);
}

CIPCData CDownProcess::OnIPCMessage(const CIPCData& message) {
  std::uint32_t client = 0;
  if (ReadFailReasonRequest(message, client)) {
    services.WantFailReasons(client);
    return CIPCData(nullptr);
  }
  return DispatchDownloadCommand(*taskManager, message);
}

CIPCData DispatchDownloadCommand(CDownTaskManager& manager, const CIPCData& message) {
  const std::string name = ReadName(message);
  const char16_t* s[3] = {nullptr, nullptr, nullptr};
  if (name == MSG_DOWN_START) {
    DecodeStrings(message, s, MSG_DOWN_START_ITEMS);
    manager.StartDownload(Owned(s[0]), Owned(s[1]), Owned(s[2]));
  } else if (name == MSG_DOWN_RESUME) {
    DecodeStrings(message, s, MSG_TASK_COMMAND_ITEMS);
    manager.ResumeDownload(Owned(s[0]));
  } else if (name == MSG_DOWN_STOP) {
    DecodeStrings(message, s, MSG_TASK_COMMAND_ITEMS);
    manager.StopDownload(Owned(s[0]));
  } else if (name == MSG_DOWN_DELETE) {
    DecodeStrings(message, s, MSG_TASK_COMMAND_ITEMS);
    manager.DeleteDownload(Owned(s[0]));
  } else if (name == MSG_DOWN_SPEED_LIMIT) {
    std::int32_t download = 0;
    std::int32_t upload = 0;
    DecodeIntegers(message, download, upload);
    manager.SetSpeedLimit(download, upload);
  }
  return CIPCData(nullptr);
}
