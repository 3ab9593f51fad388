// Finding, and on first use creating, the calling thread's record.
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/debug_output.h"
#include "platform/last_error.h"
#include "platform/message_loop.h"
#include "platform/process_heap.h"
#include "platform/thread_identity.h"
#include "platform/thread_local_slot.h"
#include "sigcheck/error_object_manager.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/kv_tl.h"

namespace {

// Set while this thread creates its record: a report made meanwhile (the out-of-memory report of
// the allocation) finds no record instead of recursing.
thread_local bool creatingRecord = false;

// Saves the last error and errno on construction and puts both back on destruction, so looking up
// a record leaves the caller's error codes unchanged on each return path.
class CPreservedErrors {
 public:
  CPreservedErrors() : lastError(platform::GetLastError()), errnoValue(errno) {}
  ~CPreservedErrors() {
    platform::SetLastError(lastError);
    errno = errnoValue;
  }
  CPreservedErrors(const CPreservedErrors&) = delete;
  CPreservedErrors& operator=(const CPreservedErrors&) = delete;

 private:
  DWORD lastError;
  int errnoValue;
};

// Holds the manager's mutex for the length of a scope, so early returns and exceptions release it
// too.
class CManagerLock {
 public:
  explicit CManagerLock(ErrorObjectManager& manager) : mutex(manager.mutex) {
    platform::WaitProcessMutex(mutex);
  }
  ~CManagerLock() { platform::ReleaseProcessMutex(mutex); }
  CManagerLock(const CManagerLock&) = delete;
  CManagerLock& operator=(const CManagerLock&) = delete;

 private:
  platform::HPROCESSMUTEX mutex;
};

// The list is circular through the sentinel, so both neighbours exist and need no null check. The
// record itself is not freed here.
void Unlink(ThreadErrorRecord* record) {
  record->previous->next = record->next;
  record->next->previous = record->previous;
}

void LinkAfterSentinel(ErrorObjectManager& manager, ThreadErrorRecord* record) {
  record->previous = &manager.sentinel;
  record->next = manager.sentinel.next;
  manager.sentinel.next->previous = record;
  manager.sentinel.next = record;
}

// Walks the whole list: takes the caller's record if there is one and frees those of threads that
// have ended.
ThreadErrorRecord* SweepAndFind(ErrorObjectManager& manager, DWORD self) {
  ThreadErrorRecord* taken = nullptr;
  manager.cursor = manager.sentinel.next;
  while (manager.cursor != &manager.sentinel) {
    ThreadErrorRecord* record = manager.cursor;
    // The cursor moves on before the record can be freed below; reading next afterwards would
    // touch freed memory.
    manager.cursor = record->next;
    if (record->threadId == self) {
      if (taken == nullptr) taken = record;
      continue;
    }
    // Only a thread known to be gone loses its record. An unknown state keeps it, since its thread
    // may still hold a pointer to it.
    switch (platform::QueryThreadState(record->threadId)) {
      case platform::ThreadState::ALIVE:
        break;
      case platform::ThreadState::GONE:
        Unlink(record);
        platform::ProcessHeapFree(record);
        break;
      case platform::ThreadState::UNKNOWN:
        platform::OutputDebugString(u"****** 其它错误 ******\n");
        break;
    }
  }
  manager.cursor = nullptr;
  return taken;
}

ThreadErrorRecord* AllocateRecord(DWORD self) {
  void* memory = platform::ProcessHeapAlloc(sizeof(ThreadErrorRecord));
  if (memory == nullptr) ReportOutOfMemory();
  // The memory comes from the process heap, so the record must go back through ProcessHeapFree,
  // not delete.
  auto* record = new (memory) ThreadErrorRecord{};
  record->threadId = self;
  return record;
}

ThreadErrorRecord* FindOrCreate(ErrorObjectManager& manager) {
  const DWORD self = platform::GetCurrentThreadId();
  // Held until return, so the sweep, the linking and the undo below are one step to other threads
  // taking this lock.
  CManagerLock lock(manager);
  ThreadErrorRecord* record = SweepAndFind(manager, self);
  bool created = false;
  if (record == nullptr) {
    try {
      record = AllocateRecord(self);
      created = true;
      LinkAfterSentinel(manager, record);
    } catch (...) {
      return nullptr;
    }
  }
  // Storing the pointer lets later calls skip the lock and the sweep. If that fails, a record made
  // here is undone, while one found in the list stays linked.
  if (!platform::TlsSetValue(manager.tlsIndex, record)) {
    if (created) {
      Unlink(record);
      platform::ProcessHeapFree(record);
    }
    return nullptr;
  }
  return record;
}

}  // namespace

// The slot lookup needs no lock; only a thread with an empty slot goes through the list. The
// result points into a record the list owns, so callers must not free it. Null means no manager, a
// creation already under way on this thread, or a failed one.
ErrorRecord* GetThreadErrorRecord() {
  CPreservedErrors preserved;
  ErrorObjectManager* manager = ModuleErrorObjectManager();
  if (manager == nullptr || creatingRecord) return nullptr;
  if (auto* known = static_cast<ThreadErrorRecord*>(platform::TlsGetValue(manager->tlsIndex))) {
    return &known->record;
  }
  creatingRecord = true;
  ThreadErrorRecord* record = FindOrCreate(*manager);
  creatingRecord = false;
  return record == nullptr ? nullptr : &record->record;
}
