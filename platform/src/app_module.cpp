/*
 * Maps each thread id to its message loop under one mutex. Init takes the calling thread as the
 * main one and clears the map, so it must run before loops are added.
 */
#include "platform/app_module.h"

namespace platform {

void CAppModule::Init() {
  std::lock_guard lock(mutex);
  mainThreadId = GetCurrentThreadId();
  loops.clear();
}

void CAppModule::Term() {
  std::lock_guard lock(mutex);
  loops.clear();
  mainThreadId = 0;
}

// A second loop for the same thread is refused and the first stays.
BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  std::lock_guard lock(mutex);
  return loops.emplace(GetCurrentThreadId(), loop).second ? TRUE : FALSE;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard lock(mutex);
  return loops.erase(GetCurrentThreadId()) != 0 ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
  std::lock_guard lock(mutex);
  auto it = loops.find(threadId);
  return it == loops.end() ? nullptr : it->second;
}

}  // namespace platform
