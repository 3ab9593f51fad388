#include "child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <string>

namespace test_support {

namespace {

// Closes a handle it owns.
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE handle) : handle(handle) {}
  ~CHandle() { Reset(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  void Reset(HANDLE other = nullptr) {
    if (Valid()) ::CloseHandle(handle);
    handle = other;
  }
  bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle; }

 private:
  HANDLE handle = nullptr;
};

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged:
// backslashes count only before a quote, where each is doubled and the quote escaped.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += Quoted(Wide(argument));
  }
  return line;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Names are compared without case, as Windows does. Entries whose name starts with '=' (the
// per-drive working folders) are kept.
std::wstring NameOf(const std::wstring& entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return Upper(entry.substr(0, equals));
}

// The test's environment with the overrides, sorted by name as CreateProcessW expects, in one
// block of NUL-ended entries with a NUL after the last.
std::wstring EnvironmentBlock(const ChildSpec& spec) {
  std::vector<std::wstring> overrides;
  for (const auto& [name, value] : spec.environment) overrides.push_back(Wide(name + "=" + value));
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring name = NameOf(entry);
      const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                        [&](const std::wstring& o) { return NameOf(o) == name; });
      if (!replaced) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return NameOf(a) < NameOf(b);
  });
  std::wstring result;
  for (const std::wstring& entry : entries) result += entry + L'\0';
  result.push_back(L'\0');
  return result;
}

SECURITY_ATTRIBUTES Inheritable() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

// An inheritable copy of one of the test's own standard handles (none when it has none).
HANDLE InheritableCopy(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// A pipe whose reading end (ours) does overlapped I/O, so that a read can wait with a bound;
// anonymous pipes cannot. The writing end is inheritable.
bool MakeOutputPipe(CHandle& readEnd, CHandle& writeEnd) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\nuvo-test-child-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++);
  readEnd.Reset(::CreateNamedPipeW(name.c_str(),
                                   PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                       FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                   64 * 1024, 0, nullptr));
  if (!readEnd.Valid()) return false;
  SECURITY_ATTRIBUTES inherit = Inheritable();
  writeEnd.Reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writeEnd.Valid()) return false;
  // The writer is there already: the connection completes at once.
  CHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED connect{};
  connect.hEvent = connected.Get();
  return ::ConnectNamedPipe(readEnd.Get(), &connect) || ::GetLastError() == ERROR_PIPE_CONNECTED;
}

}  // namespace

struct CChildProcess::State {
  CHandle process;
  DWORD id = 0;
  CHandle output;        // our end of the output pipe
  CHandle readDone;      // event of the pending read
  OVERLAPPED read{};     // the pending read, if readPending
  bool readPending = false;
  char readByte = 0;
  bool outputEnded = false;
  bool ended = false;
  bool killed = false;   // ended by Kill, not by itself
  DWORD exitCode = 0;

  bool Check(DWORD milliseconds) {
    if (ended || !process.Valid()) return ended;
    if (::WaitForSingleObject(process.Get(), milliseconds) == WAIT_OBJECT_0) {
      ended = true;
      ::GetExitCodeProcess(process.Get(), &exitCode);
    }
    return ended;
  }

  // One byte of output, waiting until deadline; false when none came or the output ended.
  bool ReadByte(std::chrono::steady_clock::time_point deadline, char& byte) {
    if (outputEnded || !output.Valid()) return false;
    if (!readPending) {
      read = OVERLAPPED{};
      read.hEvent = readDone.Get();
      DWORD got = 0;
      if (::ReadFile(output.Get(), &readByte, 1, &got, &read)) {
        byte = readByte;
        return true;
      }
      if (::GetLastError() != ERROR_IO_PENDING) {
        outputEnded = true;
        return false;
      }
      readPending = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (::WaitForSingleObject(readDone.Get(), wait) != WAIT_OBJECT_0) return false;
    readPending = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(output.Get(), &read, &got, FALSE) || got != 1) {
      outputEnded = true;
      return false;
    }
    byte = readByte;
    return true;
  }

  ~State() {
    // A read still pending writes into this object: cancel it and let it finish first.
    if (readPending) {
      ::CancelIo(output.Get());
      DWORD got = 0;
      ::GetOverlappedResult(output.Get(), &read, &got, TRUE);
    }
  }
};

CChildProcess::CChildProcess(const ChildSpec& spec) : state(std::make_unique<State>()) {
  if (spec.argv.empty()) return;
  SECURITY_ATTRIBUTES inherit = Inheritable();
  CHandle input(InheritableCopy(STD_INPUT_HANDLE));
  CHandle errors;
  if (spec.errorFile.empty()) {
    errors.Reset(InheritableCopy(STD_ERROR_HANDLE));
  } else {
    errors.Reset(::CreateFileW(spec.errorFile.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!errors.Valid()) return;
  }
  CHandle output;
  switch (spec.output) {
    case ChildOutput::INHERIT:
      output.Reset(InheritableCopy(STD_OUTPUT_HANDLE));
      break;
    case ChildOutput::DISCARD:
      output.Reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      break;
    case ChildOutput::TO_FILE:
      output.Reset(::CreateFileW(spec.outputFile.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!output.Valid()) return;
      break;
    case ChildOutput::PIPE:
      state->readDone.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!state->readDone.Valid() || !MakeOutputPipe(state->output, output)) return;
      break;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = output.Get();
  startup.hStdError = errors.Get();
  const std::wstring program = Wide(spec.argv[0]);
  std::wstring commandLine = CommandLine(spec.argv);
  std::wstring environment = EnvironmentBlock(spec);
  const std::wstring folder = spec.workingFolder.wstring();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    return;
  }
  ::CloseHandle(started.hThread);
  state->process.Reset(started.hProcess);
  state->id = started.dwProcessId;
}

CChildProcess::~CChildProcess() {
  if (state->process.Valid() && !state->ended) {
    Kill();
    state->Check(INFINITE);
  }
}

bool CChildProcess::Started() const { return state->process.Valid(); }

std::int64_t CChildProcess::Id() const { return state->id; }

bool CChildProcess::WaitFor(std::chrono::milliseconds bound) {
  if (!state->process.Valid()) return false;
  const auto count = std::max<std::chrono::milliseconds::rep>(bound.count(), 0);
  const auto milliseconds = std::min<std::chrono::milliseconds::rep>(count, INFINITE - 1);
  return state->Check(static_cast<DWORD>(milliseconds));
}

void CChildProcess::Kill() {
  if (!state->process.Valid() || state->Check(0)) return;
  // Fails when the child has ended meanwhile, which then keeps its own exit code.
  if (::TerminateProcess(state->process.Get(), 1)) state->killed = true;
}

std::optional<int> CChildProcess::ExitCode() const {
  if (!state->ended || state->killed) return std::nullopt;
  return static_cast<int>(state->exitCode);
}

// Windows has no signals: a child ends with an exit code or is terminated.
int CChildProcess::EndingSignal() const { return 0; }

std::string CChildProcess::ReadLine(std::chrono::milliseconds bound) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char c = 0;
  while (state->ReadByte(deadline, c) && c != '\n') {
    if (c != '\r') line.push_back(c);
  }
  return line;
}

bool ProcessIsRunning(std::int64_t id) {
  CHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  return process.Valid() && ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

bool InterruptProcess(std::int64_t) { return false; }

bool KillProcess(std::int64_t id) {
  CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  if (!process.Valid() || ::TerminateProcess(process.Get(), 1) == FALSE) return false;
  // TerminateProcess only starts the end: until the process is gone its files stay open, and a
  // test that goes on at once would meet a half-dead process rather than a killed one.
  return ::WaitForSingleObject(process.Get(), 10000) == WAIT_OBJECT_0;
}

}  // namespace test_support
