// One worker per user: the first process holds a named mutex; a later one hands its command
// line over through an INI file and a registered window message, and leaves.
#pragma once

#include <memory>
#include <string>

#include "platform/named_mutex.h"
#include "platform/types.h"

constexpr const char16_t* DOWN_PROCESS_WND_CLASS = u"NuvoGame5_DownProcess_Wnd";
constexpr const char16_t* EXEC_COMMAND_LINE_MESSAGE = u"NuvoGame5_RegMsg_ExecCommandLine";

class CSingleInstance {
 public:
  CSingleInstance();
  ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  bool IsAlreadyRunning() const { return alreadyRunning; }

  // Writes the forwarding file (iniPath + "." + low + "." + high of the performance counter)
  // and posts the registered message to the running worker's window when one is found.
  BOOL ForwardCommandLine(const std::u16string& commandLine, const std::u16string& iniPath);

 private:
  bool alreadyRunning = false;
  std::unique_ptr<platform::CNamedMutex> mutex;
  std::u16string windowClassName;
};

// The forwarding file's name for one counter reading: each half as a signed 32-bit decimal.
std::u16string ForwardingFileName(const std::u16string& iniPath, std::int64_t counter);
