// The exports of Relay.dll that the download worker calls, and the records they exchange. All
// strings are zero-terminated UTF-16. Every export may be called from any thread; the event
// callback is called on the library's own transfer threads, never while a library lock is held,
// and never for a task after PPStopTask, PPCloseHandle or PPClose has returned for it.
#pragma once

#include <cstddef>
#include <cstdint>

struct RelayConfig {
  // [0] most transfers at once, [1] reserved, [2] retries of a transient failure in a row,
  // [3] connect timeout in seconds, [4] reserved.
  std::int32_t values[5];
};

struct RelayTaskInfo {
  std::int64_t totalSize;        // 0: bytes in the whole file, 0 while unknown
  std::int64_t received;         // 8: bytes of the file on disk
  std::uint32_t attempt;         // 16
  std::uint32_t httpStatus;      // 20
  std::int64_t resumedFrom;      // 24: offset the current transfer started at
  std::uint32_t reserved0;       // 32
  std::uint32_t speed;           // 36: bytes per second
  std::int32_t lastError;        // 40: libcurl's code of the last failure
  std::int32_t status;           // 44: RELAY_TASK_...
  std::uint8_t reserved[528];    // 48
};
static_assert(sizeof(RelayTaskInfo) == 576);
static_assert(offsetof(RelayTaskInfo, received) == 8);
static_assert(offsetof(RelayTaskInfo, speed) == 36);
static_assert(offsetof(RelayTaskInfo, status) == 44);

enum RelayTaskStatus : std::int32_t {
  RELAY_TASK_CREATED = 1,
  RELAY_TASK_CONNECTING = 2,
  RELAY_TASK_TRANSFERRING = 5,
  RELAY_TASK_STOPPED = 6,
  RELAY_TASK_COMPLETE = 7,
  RELAY_TASK_FAILED = 8,
};

// Events: 1 complete, 2 refused by the server (an HTTP error status), 3 failed otherwise (network
// after the retries, local file, TLS).
enum RelayEvent : std::int32_t {
  RELAY_EVENT_COMPLETE = 1,
  RELAY_EVENT_REFUSED = 2,
  RELAY_EVENT_ERROR = 3,
};

using RelayEventProc = void (*)(std::int32_t eventType, std::uint32_t taskHandle, void* context);

#define RELAY_EXPORT extern "C" __attribute__((visibility("default")))

// params: "key=value" pairs separated by '&' in a writable buffer; name: the caller's name.
RELAY_EXPORT std::int32_t PPInit2(char16_t* params, std::int32_t flags, const char16_t* name);
RELAY_EXPORT std::int32_t PPSetConfig(std::int32_t which, const RelayConfig* config);
// link: "relay://" followed by '|'-separated fields; the first field that is an http:// or
// https:// address, or else a "host[:port]/path" field (read as http://), is downloaded. Plain
// http:// and https:// links are taken as they are. Returns the task handle, 0 when refused.
RELAY_EXPORT std::uint32_t PPStartTask(const char16_t* link, const char16_t* savePath,
                                       std::int32_t priority, std::int32_t flags,
                                       RelayEventProc callback, void* context,
                                       const char16_t* tag);
// Ends the transfer and waits for it; the resume state stays beside the target.
RELAY_EXPORT std::uint8_t PPStopTask(std::uint32_t taskHandle);
RELAY_EXPORT std::uint8_t PPRemoveTask(std::uint32_t taskHandle);
RELAY_EXPORT std::uint8_t PPCloseHandle(std::uint32_t taskHandle);
RELAY_EXPORT std::uint8_t PPQueryTask(std::uint32_t taskHandle, RelayTaskInfo* info);
// Why a failed task failed, as short lower-case text ("HTTP 404 Not Found", "disk full writing
// /path/x.part"). Writes at most capacity characters including the terminating NUL, cutting the
// text to fit, and returns the number written without the NUL; 0 when there is no reason (an
// unknown handle, a task that has not failed) or no room.
RELAY_EXPORT std::int32_t PPGetTaskFailReason(std::uint32_t taskHandle, char16_t* buffer,
                                              std::int32_t capacity);
// Stops every task and releases everything.
RELAY_EXPORT void PPClose();
