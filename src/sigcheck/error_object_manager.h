// The process-wide manager behind the error object. The first module of a process to start
// creates it on the process heap with a marker block beside it; later modules find the marker by
// walking the process heap and attach to the same manager, so that every module sees one record
// per thread. A per-process named mutex guards attaching and the creation of records (with the
// sweep that frees the records of ended threads). Internal to this library.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/process_mutex.h"
#include "platform/types.h"
#include "sigcheck/error_record.h"

struct ThreadErrorRecord {
  DWORD threadId;
  ErrorRecord record;
  ThreadErrorRecord* next;
  ThreadErrorRecord* previous;
};

struct ErrorObjectManager {
  platform::HPROCESSMUTEX mutex;
  DWORD tlsIndex;  // TLS_OUT_OF_INDEXES when none
  ThreadErrorRecord sentinel;
  ThreadErrorRecord* cursor;
  std::atomic<std::int32_t> referenceCount;
};

constexpr std::uint32_t ERROR_MARKER_MAGIC1 = 0x20120919;
constexpr std::uint32_t ERROR_MARKER_MAGIC2 = 0x58781234;

// 16 bytes with 32-bit pointers; size holds the real size of the block.
struct ErrorObjectMarker {
  std::uint32_t magic1;
  std::uint32_t magic2;
  std::uint32_t size;
  ErrorObjectManager* manager;
};

// Name of the per-process mutex: "<guid> <process id>".
std::u16string ErrorObjectMutexName();

// This module's manager; null when attaching failed. The first call attaches the module (done at
// module initialisation); the module detaches at its exit.
ErrorObjectManager* ModuleErrorObjectManager();

// Attach and detach for one module; ModuleErrorObjectManager uses them. Attach returns null when
// no manager could be made.
ErrorObjectManager* AttachErrorObjectManager();
void DetachErrorObjectManager(ErrorObjectManager* manager);

// For tests: the number of records in the manager's list.
std::uint32_t CountThreadErrorRecords(ErrorObjectManager* manager);
