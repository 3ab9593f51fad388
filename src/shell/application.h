// The application frame: a fixed lifecycle (check instance, init, command line, message loop,
// exit) that the process object fills in through its virtual operations.
#pragma once

#include <string>

#include "ipc/ipc_channel.h"
#include "platform/dynamic_library.h"
#include "platform/message_loop_frame.h"
#include "shell/cmd_line_parser.h"

class CApplication : public platform::CMessageFilter {
 public:
  CApplication(platform::HMODULE instance, const char16_t* commandLine);
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  BOOL PreTranslateMessage(platform::MSG* msg) override;                    // slot 0
  virtual ~CApplication();                                                  // slot 1
  virtual BOOL InitInstance() = 0;                                          // slot 2
  virtual BOOL ExitInstance() = 0;                                          // slot 3
  virtual int Run(platform::CMessageLoop* loop, const std::u16string& commandLine);  // slot 4
  virtual BOOL CheckInstance();                                             // slot 5
  virtual CIPCData OnIPCMessage(const CIPCData& message);                   // slot 6
  virtual void OnCommandLine(const std::u16string& commandLine, BOOL flag);  // slot 7
  virtual int NextSerial();                                                 // slot 8

  CIPCChannel& GetChannel() { return channel; }
  const CCmdLineParser& GetCommandLine() const { return commandLine; }
  const std::u16string& GetType() const { return type; }

 protected:
  platform::HMODULE instance;
  std::u16string type;
  CIPCChannel channel;
  CCmdLineParser commandLine;
};
