// The per-thread error record that the signature checks report into, and its categories.
#pragma once

#include <cstdint>

// Category of a recorded error; also what the report operations return and what the throwing
// report throws.
enum class THREADERRORTYPE : std::uint32_t {
  NON = 0,  // nothing recorded
  SYS = 1,  // code is the thread's last-error code
  CRT = 2,  // code is errno
  APP = 3,  // code is the reporting library's own
  EXP = 4,
  MEM = 5,  // no record could be had for the thread (returned, never stored)
};

// UTC calendar time of a report, in the SYSTEMTIME shape.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

constexpr std::uint32_t ERROR_MODULE_UNITS = 32;
constexpr std::uint32_t ERROR_SOURCE_UNITS = 32;
constexpr std::uint32_t ERROR_MESSAGE_UNITS = 256;
constexpr std::uint32_t ERROR_TEXT_UNITS = 384;

// Texts are zero-terminated; each holds one character less than its units.
struct ErrorRecord {
  std::uint32_t truncated;
  std::uint32_t code;
  std::uint32_t category;  // THREADERRORTYPE
  char16_t module[ERROR_MODULE_UNITS];
  char16_t sourceFile[ERROR_SOURCE_UNITS];
  std::uint32_t line;
  char16_t message[ERROR_MESSAGE_UNITS];
  SystemTime time;
  // Working buffer: the formatted message before it is copied, then the rendered log line.
  char16_t text[ERROR_TEXT_UNITS];
};

// An embedding program's receiver of rendered log lines; called on the reporting thread.
using ErrorLogSink = void (*)(std::uint32_t code, const char16_t* line);
