#include "client_session.h"

#include <chrono>
#include <thread>

#include "command_messages.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/thread_identity.h"

namespace {
constexpr UINT_PTR WATCH_TIMER = 1;
constexpr UINT WATCH_PERIOD_MS = 250;
constexpr UINT WM_SESSION_QUIT = WM_APP + 0x51;
// How long a command waits for the worker's answer. The endpoint answers a frame that asks for a
// reply once its handler has taken it (the worker's answer to a command is empty), so the answer
// is the proof that the worker read the command: bytes written to a connection are not, since
// an endpoint may close a connection with a frame unread.
constexpr unsigned int COMMAND_ANSWER_MS = 15000;
// The host's file name as the build makes it ("NuvoDownHost.exe" on Windows).
constexpr const char16_t* HOST_FILE = u"" NUVO_HOST_FILE_NAME;

// "NuvoGame5/data" (settings) and "NuvoGame5/temp" (forwarded command lines) in the user's
// application-data folder.
void PrepareUserDataFolders() {
  const std::u16string appData = platform::GetAppDataFolder();
  if (appData.empty()) return;
  platform::CreateDirectory(appData);  // a fresh account may not have it yet
  const std::u16string root = platform::JoinPath(appData, u"NuvoGame5");
  platform::CreateDirectory(root);
  for (const char16_t* leaf : {u"data", u"temp"}) {
    platform::CreateDirectory(platform::JoinPath(root, leaf));
  }
}
}  // namespace

// Carries the watch on the worker's endpoint and the quit request onto the loop's thread.
class CClientSession::CSessionWindow : public platform::CWindowImpl<CSessionWindow> {
 public:
  static std::u16string GetWndClassName() { return u"NuvoClientSessionWnd"; }
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                            DWORD) override {
    if (message == WM_TIMER && wParam == WATCH_TIMER) {
      if (!CIPCChannel::IsExist(ENDPOINT_WORKER, nullptr)) platform::PostQuitMessage(0);
    } else if (message == WM_SESSION_QUIT) {
      quitRequested = true;
      platform::PostQuitMessage(0);
    } else {
      return FALSE;
    }
    result = 0;
    return TRUE;
  }
  bool quitRequested = false;
};

CClientSession::CClientSession(std::u16string dir) : clientDir(std::move(dir)) {
  window = std::make_unique<CSessionWindow>();
  window->Create(HWND_MESSAGE, platform::RECT{0, 0, 1, 1}, u"", WS_CHILD);
}

CClientSession::~CClientSession() {
  // Goes before the window is destroyed: a report that still came in could make a sink call Quit,
  // which posts to that window.
  if (registered) channel.Unregister();
  window->DestroyWindow();
}

bool CClientSession::RegisterAsClient(ReportSink reportSink) {
  sink = std::move(reportSink);
  registered = channel.Register(ENDPOINT_CLIENT, this);
  return registered;
}

std::string CClientSession::EnsureWorker(unsigned int timeoutMs) {
  if (CIPCChannel::IsExist(ENDPOINT_WORKER, nullptr)) return {};
  const std::u16string host = platform::JoinPath(clientDir, HOST_FILE);
  if (!platform::IsRegularFile(host)) {
    return "no worker host at " + platform::WideToUtf8(host) +
           " (use --client-dir to name the client folder)";
  }
  PrepareUserDataFolders();
  const unsigned long hostProcess = platform::StartDetachedProcess(host, {});
  if (hostProcess == 0) return "cannot start " + platform::WideToUtf8(host);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CIPCChannel::IsExist(ENDPOINT_WORKER, nullptr)) return {};
    int exitCode = 0;
    if (platform::ChildHasExited(hostProcess, exitCode)) {
      return "the worker's host ended with code " + std::to_string(exitCode) +
             " before the worker came up (run " + platform::WideToUtf8(host) +
             " by hand to see why)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "the worker did not come up within " + std::to_string(timeoutMs / 1000) + " s";
}

bool CClientSession::Send(const CIPCData& message) {
  // One attempt: a Send that failed after its frame was written may still have been handled, and
  // a second one would start the command twice. A worker busy taking connections (one that has
  // just registered, on Windows) is waited for within the same time.
  CIPCData answer;
  return channel.Send(ENDPOINT_WORKER, message, answer, COMMAND_ANSWER_MS);
}

bool CClientSession::AskForFailReasons() {
  return registered && Send(BuildFailReasonRequest(platform::GetCurrentProcessId()));
}

bool CClientSession::RunUntilQuitOrWorkerGone() {
  window->SetTimer(WATCH_TIMER, WATCH_PERIOD_MS);
  platform::CMessageLoop loop;
  loop.Run();
  window->KillTimer(WATCH_TIMER);
  return window->quitRequested;
}

void CClientSession::Quit() { window->PostMessage(WM_SESSION_QUIT); }

CIPCData CClientSession::OnReceive(const CIPCData& message) {
  std::u16string json;
  std::u16string taskId;
  // The two readers check the message name, so at most one matches; anything else is ignored. In
  // the second branch json holds the plain reason text, not JSON.
  if (ReadReport(message, json)) {
    if (sink) sink(json);
  } else if (ReadFailReason(message, taskId, json) && failReasonSink) {
    failReasonSink(taskId, json);
  }
  return CIPCData(nullptr);
}
