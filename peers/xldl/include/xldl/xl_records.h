// The two records that pass between the worker and the Thunder SDK. Their sizes and offsets are
// the contract: both sides compile against this header, and the asserts below pin every field.
// Little-endian, byte-packed; wide strings are UTF-16 and NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

constexpr std::size_t XL_URL_CAPACITY = 2084;
constexpr std::size_t XL_PATH_CAPACITY = 260;
constexpr std::size_t XL_INFO_NAME_CAPACITY = 520;

// Handed to XL_CreateTask. The caller zero-fills it and sets only the named fields.
struct XlCreateTaskParam {
  std::int32_t reserved0000;
  char16_t url[XL_URL_CAPACITY];
  std::uint8_t reserved104C[0x4094 - 0x104C];
  char16_t fileName[XL_PATH_CAPACITY];
  std::uint8_t reserved429C[0x44A4 - 0x429C];
  char16_t folder[XL_PATH_CAPACITY];
  std::uint8_t reserved46AC[0x46B0 - 0x46AC];
  std::int32_t reserved46B0;  // always 0
  std::uint8_t reserved46B4[0x47B4 - 0x46B4];
  std::int32_t reserved47B4;  // always 0
  // How often a transient network error is retried before the task fails (0: the SDK's own).
  std::int32_t retryLimit;
  std::int32_t reserved47BC;  // always 0
  // Nonzero: continue from the bytes of an existing working file when the remote file is the same.
  std::int32_t resumeFromWorkingFile;
  std::uint8_t reserved47C4[0x67C4 - 0x47C4];
};

// Filled by XL_QueryTaskInfoEx. The caller zero-fills it and presets state to 2 before the call.
struct XlTaskInfoEx {
  std::int32_t state;      // XL_STATE_…
  std::int32_t errorCode;  // XL_ERROR_…, why a task failed
  char16_t fileName[XL_INFO_NAME_CAPACITY];
  std::int64_t totalSize;   // bytes; 0 while unknown
  std::int64_t downloaded;  // bytes
  float progress;           // fraction 0..1
  std::uint8_t reserved42C[0x480 - 0x42C];
  std::int32_t speed;        // bytes per second
  std::int32_t speedSecond;  // always 0: there is no second source
  std::uint8_t reserved488[0x48C - 0x488];
  std::uint8_t reserved48C;
  float reserved48D;
  std::uint8_t reserved491[0x595 - 0x491];
};

#pragma pack(pop)

static_assert(sizeof(XlCreateTaskParam) == 26564);
static_assert(offsetof(XlCreateTaskParam, url) == 0x0004);
static_assert(offsetof(XlCreateTaskParam, fileName) == 0x4094);
static_assert(offsetof(XlCreateTaskParam, folder) == 0x44A4);
static_assert(offsetof(XlCreateTaskParam, reserved46B0) == 0x46B0);
static_assert(offsetof(XlCreateTaskParam, reserved47B4) == 0x47B4);
static_assert(offsetof(XlCreateTaskParam, retryLimit) == 0x47B8);
static_assert(offsetof(XlCreateTaskParam, reserved47BC) == 0x47BC);
static_assert(offsetof(XlCreateTaskParam, resumeFromWorkingFile) == 0x47C0);

static_assert(sizeof(XlTaskInfoEx) == 1429);
static_assert(offsetof(XlTaskInfoEx, state) == 0x000);
static_assert(offsetof(XlTaskInfoEx, errorCode) == 0x004);
static_assert(offsetof(XlTaskInfoEx, fileName) == 0x008);
static_assert(offsetof(XlTaskInfoEx, totalSize) == 0x418);
static_assert(offsetof(XlTaskInfoEx, downloaded) == 0x420);
static_assert(offsetof(XlTaskInfoEx, progress) == 0x428);
static_assert(offsetof(XlTaskInfoEx, speed) == 0x480);
static_assert(offsetof(XlTaskInfoEx, speedSecond) == 0x484);
static_assert(offsetof(XlTaskInfoEx, reserved48C) == 0x48C);
static_assert(offsetof(XlTaskInfoEx, reserved48D) == 0x48D);
static_assert(sizeof(char16_t) == 2 && sizeof(float) == 4);

// SDK task states as XlTaskInfoEx::state carries them.
constexpr std::int32_t XL_STATE_NONE = 0;
constexpr std::int32_t XL_STATE_FAILED = 1;
constexpr std::int32_t XL_STATE_STOPPED = 2;
constexpr std::int32_t XL_STATE_RUNNING = 3;
constexpr std::int32_t XL_STATE_COMPLETE = 4;
constexpr std::int32_t XL_STATE_PENDING = 5;
constexpr std::int32_t XL_STATE_STOPPING = 6;

// XlTaskInfoEx::errorCode.
constexpr std::int32_t XL_ERROR_NONE = 0;
constexpr std::int32_t XL_ERROR_BAD_LINK = 1;      // empty, not http/https/thunder, or malformed
constexpr std::int32_t XL_ERROR_NETWORK = 2;       // connection, timeout, reset; retries used up
constexpr std::int32_t XL_ERROR_HTTP_STATUS = 3;   // the server answered with an error status
constexpr std::int32_t XL_ERROR_FILE = 4;          // the working file could not be opened or written
constexpr std::int32_t XL_ERROR_FINAL_RENAME = 5;  // all bytes arrived, the final rename failed
constexpr std::int32_t XL_ERROR_TLS = 6;           // certificate or TLS handshake refused
