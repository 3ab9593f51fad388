#include "shell/down_process.h"

#include "http/nuvo_game_http.h"
#include "paths/app_paths.h"

CDownProcess* g_pDownProcess = nullptr;

// The manager only keeps the reference; the member it names is made before the manager is.
CDownProcess::CDownProcess(platform::HMODULE instance, const char16_t* commandLine, int flag)
    : CDownProcess(instance, commandLine, flag, services) {}

CDownProcess::CDownProcess(platform::HMODULE instance, const char16_t* commandLine, int,
                           IDownloadServices& taskServices)
    : CApplication(instance, commandLine),
      services(channel, window),
      taskManager(std::make_unique<CDownTaskManager>(taskServices)) {
  window.SetTaskManager(taskManager.get());
  g_pDownProcess = this;
}

CDownProcess::~CDownProcess() {
  g_pDownProcess = nullptr;
  window.SetTaskManager(nullptr);
  taskManager.reset();
  // The window object, the mutex, the parser and the channel go with the members and bases,
  // in that order.
}

BOOL CDownProcess::InitInstance() {
  window.Create(HWND_MESSAGE, platform::RECT{0, 0, 1, 1}, u"",
                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  if (AT::IHttpInstance* http = GetInstance()) http->Startup();
  channel.Register(ENDPOINT_WORKER, this);
  taskManager->Initialize();
  return TRUE;
}

BOOL CDownProcess::ExitInstance() {
  if (AT::IHttpInstance* http = GetInstance()) http->Shutdown();
  taskManager->Shutdown();
  channel.Unregister();
  return window.DestroyWindow();
}

BOOL CDownProcess::CheckInstance() {
  if (!IsAlreadyRunning()) return TRUE;
  ForwardCommandLine(commandLine.GetText(), GetCmdLineIniPath());
  return FALSE;
}

void CDownProcess::OnCommandLine(const std::u16string& text, BOOL) {
  if (text.empty()) return;
  CCmdLineParser parser(text.c_str());
  if (parser.GetValue(u"action") == u"addfw") {
    taskManager->Initialize();
    platform::PostQuitMessage(0);
  }
}
