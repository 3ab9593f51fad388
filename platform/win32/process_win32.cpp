// CreateProcessW with a command line quoted as the C runtime's parser reads it back, detached from
// the caller's console and in a new process group (a Ctrl-C meant for the caller does not reach
// it), with standard handles on the null device and no other handle inherited. The process handle
// is kept until the child is seen to have ended, so its id cannot name a stranger in the meantime.
#include "platform/win32/windows_api.h"
#include "platform/process.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

std::mutex childrenLock;
std::map<unsigned long, win32::CFileHandle>& Children() {
  static std::map<unsigned long, win32::CFileHandle> children;
  return children;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quotes around it when it
// is empty or holds a blank or quote, backslashes doubled where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE OpenNullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

std::function<void()>& InterruptHandler() {
  static std::function<void()> handler;
  return handler;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // The system already runs this on a thread of its own.
  if (InterruptHandler()) InterruptHandler()();
  return TRUE;
}

}  // namespace

unsigned long StartDetachedProcess(const std::u16string& path,
                                   const std::vector<std::u16string>& arguments) {
  std::wstring program;
  if (!win32::ToWidePath(path, program)) return 0;
  std::wstring commandLine = Quoted(program);
  for (const std::u16string& argument : arguments) {
    commandLine += L" " + Quoted(win32::ToWide(argument));
  }

  win32::CFileHandle input(OpenNullDevice(GENERIC_READ));
  win32::CFileHandle output(OpenNullDevice(GENERIC_WRITE));
  if (!input.IsOpen() || !output.IsOpen()) return 0;
  HANDLE inherited[2] = {input.Get(), output.Get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return 0;
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = output.Get();
  startup.StartupInfo.hStdError = output.Get();
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION started{};
  // Detached: a console program gets no console window, and neither closing the caller's console
  // nor Ctrl-Break there ends it.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   flags, nullptr, nullptr, &startup.StartupInfo, &started);
  ::DeleteProcThreadAttributeList(attributes);
  if (!ok) return 0;
  win32::CFileHandle thread(started.hThread);
  std::lock_guard<std::mutex> guard(childrenLock);
  Children().try_emplace(started.dwProcessId, started.hProcess);
  return started.dwProcessId;
}

bool ChildHasExited(unsigned long processId, int& exitCode) {
  std::lock_guard<std::mutex> guard(childrenLock);
  const auto child = Children().find(processId);
  if (child == Children().end()) return false;
  if (::WaitForSingleObject(child->second.Get(), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(child->second.Get(), &code)) return false;
  exitCode = static_cast<int>(code);
  Children().erase(child);
  return true;
}

void OnInterrupt(std::function<void()> onInterrupt) {
  InterruptHandler() = std::move(onInterrupt);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StandardOutputIsTerminal() {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE &&
         ::GetFileType(output) == FILE_TYPE_CHAR && ::GetConsoleMode(output, &mode);
}

}  // namespace platform
