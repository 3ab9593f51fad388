// The error object: every thread's last-error record, richer than the system's last-error code.
// The signature checks report each failure here and return false; a caller that wants the reason
// reads the calling thread's record. All modules of a process that carry this library share one
// set of records (see error_object_manager.h).
//
// Formats are printf-style UTF-16: flags "-0+ #", width, precision, length h, l (32 bits, as on
// Win32), ll and I64 (64 bits); conversions d i u x X o c s (s takes a const char16_t*) and %%.
#pragma once

#include <cstdint>

#include "sigcheck/error_record.h"

// A SYS report with the thread's last-error code, or a CRT report with errno when module is
// u"__crt". module otherwise names the module whose message table is searched first, or is null.
// Afterwards the last-error code (SYS) or errno (CRT) holds the recorded code. MEM when the thread
// has no record.
THREADERRORTYPE ReportSystemError(const char16_t* sourceFile, std::uint32_t line,
                                  const char16_t* module, const char16_t* format, ...);

// An APP report with the library's own code; the last-error code and errno are left as they were.
THREADERRORTYPE ReportAppError(const char16_t* sourceFile, std::uint32_t line, std::uint32_t code,
                               const char16_t* format, ...);

// As ReportSystemError, then throws the returned category. Used inside this library only; nothing
// it throws leaves the library.
[[noreturn]] void ReportErrorAndThrow(const char16_t* sourceFile, std::uint32_t line,
                                      const char16_t* module, const char16_t* format, ...);

// The calling thread's record, made on first use; null when there is none to be had. Leaves the
// last-error code and errno as they were. The record belongs to the calling thread.
ErrorRecord* GetThreadErrorRecord();

// Renders the calling thread's record as one pipe-separated line (into the record's text buffer)
// and returns its code. Every "|" of the message becomes a space, in the record too. Without a
// record *line is a fixed fallback line and the result 1. *line stays valid until the thread's
// next report.
std::uint32_t FormatErrorLine(const char16_t** line);

// Sets (or, with null, clears) the log sink of this module: after each report of this module the
// sink receives the code and the rendered line, on the reporting thread. Any thread.
void SetErrorLogSink(ErrorLogSink sink);
ErrorLogSink GetErrorLogSink();
