/*
 * Supplies the frame's default steps, which a derived process object overrides.
 */
#include "shell/application.h"

namespace {
int serialCounter = 0;  // the main thread's alone
}

CApplication::CApplication(platform::HMODULE instance, const char16_t* text) : instance(instance) {
  // Parse does not store the text it is given, so SetText keeps it for GetText.
  commandLine.SetText(text);
  commandLine.Parse(commandLine.GetText());
  type = commandLine.GetValue(u"type");
}

CApplication::~CApplication() = default;

BOOL CApplication::PreTranslateMessage(platform::MSG*) { return FALSE; }

int CApplication::Run(platform::CMessageLoop* loop, const std::u16string& text) {
  int result = 0;
  if (InitInstance()) {
    OnCommandLine(text, TRUE);
    result = loop->Run();
  }
  // Also reached when InitInstance fails, so an override must cope with a partial start; the
  // result is then 0.
  ExitInstance();
  return result;
}

BOOL CApplication::CheckInstance() { return TRUE; }

CIPCData CApplication::OnIPCMessage(const CIPCData&) { return CIPCData(nullptr); }

void CApplication::OnCommandLine(const std::u16string&, BOOL) {}

int CApplication::NextSerial() { return ++serialCounter; }
