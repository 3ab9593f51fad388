// The Relay library's entry points, looked up by name in a library loaded at run time. The
// library is never linked; every call site tests its slot first, since any export may be
// missing. Tests fill the slots with their own functions and leave the module empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dynamic_library.h"

// Passed to PPSetConfig; the values belong to the library.
struct RelayConfig {
  std::int32_t values[5] = {20, 0, 5, 45, 0};
};

// The block PPQueryTask fills, one per task. Only the named fields are the worker's to read; the
// rest of the 576 bytes belong to the library.
struct RelayTaskInfo {
  std::int64_t totalSize;       // 0
  std::int64_t received;        // 8
  std::uint8_t reserved1[20];   // 16
  std::uint32_t speed;          // 36
  std::uint8_t reserved2[4];    // 40
  std::int32_t status;          // 44
  std::uint8_t reserved3[528];  // 48
};
static_assert(sizeof(RelayTaskInfo) == 576);
static_assert(offsetof(RelayTaskInfo, totalSize) == 0);
static_assert(offsetof(RelayTaskInfo, received) == 8);
static_assert(offsetof(RelayTaskInfo, speed) == 36);
static_assert(offsetof(RelayTaskInfo, status) == 44);

// The library's status while bytes are being transferred; progress is read only then.
constexpr std::int32_t RELAY_STATUS_TRANSFERRING = 5;

// Event types the library reports through the callback.
constexpr std::int32_t RELAY_EVENT_COMPLETE = 1;
constexpr std::int32_t RELAY_EVENT_FAILED = 2;
constexpr std::int32_t RELAY_EVENT_ERROR = 3;

using RelayEventProc = void (*)(std::int32_t eventType, std::uint32_t taskHandle, void* context);

// Results the worker relies on are one-byte Booleans (nonzero = true).
using PPInit2Proc = std::int32_t (*)(char16_t* params, std::int32_t flags, const char16_t* name);
using PPCloseProc = void (*)();
using PPSetConfigProc = std::int32_t (*)(std::int32_t which, const RelayConfig* config);
using PPTaskProc = std::uint8_t (*)(std::uint32_t taskHandle);
using PPQueryTaskProc = std::uint8_t (*)(std::uint32_t taskHandle, RelayTaskInfo* info);
using PPStartTaskProc = std::uint32_t (*)(const char16_t* link, const char16_t* savePath,
                                          std::int32_t priority, std::int32_t flags,
                                          RelayEventProc callback, void* context,
                                          const char16_t* tag);
// Why a task failed, as UTF-16 text cut to capacity (characters, NUL included); the number of
// characters written without the NUL, 0 when the library cannot say.
using PPGetTaskFailReasonProc = std::int32_t (*)(std::uint32_t taskHandle, char16_t* buffer,
                                                 std::int32_t capacity);
// Exports the worker looks up but never calls.
using RelayUnusedProc = void (*)();

// The text of the failure when the library file cannot be loaded.
inline constexpr char RELAY_LOAD_ERROR[] = "can not load relay.dll";

struct RelayBinding {
  platform::HMODULE module = nullptr;
  RelayUnusedProc PPInit = nullptr;
  PPInit2Proc PPInit2 = nullptr;
  PPCloseProc PPClose = nullptr;
  PPSetConfigProc PPSetConfig = nullptr;
  RelayUnusedProc PPGetConfig = nullptr;
  RelayUnusedProc PPDownload = nullptr;
  PPTaskProc PPStopTask = nullptr;
  RelayUnusedProc PPRestart = nullptr;
  PPTaskProc PPRemoveTask = nullptr;
  RelayUnusedProc PPStopSeed = nullptr;
  PPTaskProc PPCloseHandle = nullptr;
  PPQueryTaskProc PPQueryTask = nullptr;
  RelayUnusedProc PPQueryTaskEx = nullptr;
  PPStartTaskProc PPStartTask = nullptr;
  RelayUnusedProc PPStartTaskEx = nullptr;
  RelayUnusedProc PPSetOption = nullptr;
  RelayUnusedProc GetTasks = nullptr;
  RelayUnusedProc StartRun = nullptr;
  RelayUnusedProc StopRun = nullptr;
  RelayUnusedProc Run = nullptr;
  RelayUnusedProc EnableP2P = nullptr;
  RelayUnusedProc SetKeep = nullptr;
  RelayUnusedProc SetKeepEx = nullptr;
  RelayUnusedProc IsStopped = nullptr;
  RelayUnusedProc PPQueryTask2 = nullptr;
  RelayUnusedProc PPSetModulePath2 = nullptr;
  RelayUnusedProc StartLan = nullptr;
  RelayUnusedProc StopLan = nullptr;
  RelayUnusedProc PPQueryIPPort = nullptr;
  RelayUnusedProc PPSetLocalLog = nullptr;
  RelayUnusedProc P2SPUpdateRegInfo = nullptr;
  RelayUnusedProc P2SPCheckProxy = nullptr;
  RelayUnusedProc P2SPCancelCheckProxy = nullptr;
  RelayUnusedProc P2SPSetOption = nullptr;
  // Not among the library's historic exports: a build without it still binds.
  PPGetTaskFailReasonProc PPGetTaskFailReason = nullptr;

  RelayBinding() = default;
  RelayBinding(const RelayBinding&) = delete;
  RelayBinding& operator=(const RelayBinding&) = delete;
  // Unloads a module that Unbind did not release.
  ~RelayBinding();

  // Loads the library at path (a full path) and looks up all 34 names, then the optional
  // PPGetTaskFailReason. Null with error set to
  // RELAY_LOAD_ERROR when the file cannot be loaded; missing exports only leave slots empty.
  static std::unique_ptr<RelayBinding> Bind(const std::u16string& path, std::string& error);

  // PPClose when present, then unloads the module when one is held.
  void Unbind();
};

// The 34 export names in slot order, as the library spells them.
inline constexpr std::size_t RELAY_EXPORT_COUNT = 34;
extern const char* const RELAY_EXPORT_NAMES[RELAY_EXPORT_COUNT];
inline constexpr char RELAY_FAIL_REASON_EXPORT[] = "PPGetTaskFailReason";
