/*
 * Detects an already running worker through a named mutex and hands a later process's command line
 * to it. The constructor creates the mutex and records whether it existed, and the object keeps it
 * until destruction, so it has to live as long as the worker. ForwardCommandLine names an INI file
 * after a performance counter reading and posts the two halves of that reading, from which the
 * file name can be rebuilt.
 */
#include "shell/single_instance.h"

#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/message_loop.h"
#include "platform/perf_counter.h"
#include "platform/thread_affinity.h"
#include "platform/window.h"

namespace {

std::u16string FormatLong(std::int32_t value) {
  return platform::Utf8ToWide(std::to_string(value));
}

std::int32_t LowHalf(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
std::int32_t HighHalf(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
}

}  // namespace

// For iniPath "a.ini" and counter 0x1FFFFFFFF the low half is -1 and the high half 1, giving
// "a.ini.-1.1".
std::u16string ForwardingFileName(const std::u16string& iniPath, std::int64_t counter) {
  return iniPath + u"." + FormatLong(LowHalf(counter)) + u"." + FormatLong(HighHalf(counter));
}

CSingleInstance::CSingleInstance() {
  mutex = std::make_unique<platform::CNamedMutex>(DOWN_PROCESS_WND_CLASS);
  // A mutex that could not be made counts as no other worker running.
  alreadyRunning = mutex->AlreadyExisted();
  windowClassName = DOWN_PROCESS_WND_CLASS;
}

CSingleInstance::~CSingleInstance() {
  mutex.reset();
  alreadyRunning = false;
  windowClassName.clear();
}

BOOL CSingleInstance::ForwardCommandLine(const std::u16string& commandLine,
                                         const std::u16string& iniPath) {
  platform::SetCurrentThreadAffinityMask(1);
  const std::int64_t counter = platform::QueryPerformanceCounter();
  const std::u16string file = ForwardingFileName(iniPath, counter);
  // The file is complete before the message is posted, so whoever handles the message can read it
  // at once.
  platform::WritePrivateProfileString(u"common", u"CmdLine", commandLine, file);
  platform::WritePrivateProfileString(u"common", u"Show", FormatLong(5), file);
  platform::WritePrivateProfileString(u"common", u"Flag", FormatLong(0), file);
  const UINT message = platform::RegisterWindowMessage(EXEC_COMMAND_LINE_MESSAGE);
  HWND window = platform::FindWindow(windowClassName);
  if (window == nullptr) return FALSE;
  // The low half passes through an unsigned type so that a 64-bit WPARAM is not sign-extended: -1
  // travels as 0xFFFFFFFF.
  return platform::PostMessage(window, message,
                               static_cast<WPARAM>(static_cast<std::uint32_t>(LowHalf(counter))),
                               static_cast<LPARAM>(HighHalf(counter)));
}
