/*
 * Builds the calling thread's error record from a system, C runtime or application error and hands
 * the formatted line to the log sink, if one is set. The last-error code and errno are captured
 * before anything else can change them, and are put back both before and after the sink runs.
 * System and C runtime reports share ReportSystemErrorV; application reports carry the caller's
 * own code. An exception while composing the text is swallowed and marks the record as truncated,
 * so reporting itself does not fail the caller.
 */
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "sigcheck/error_message.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/wide_format.h"

namespace {

// Matches the marker by content, not by pointer. Null is not the marker and leads to a SYS report.
bool IsCrtModule(const char16_t* module) {
  return module != nullptr && std::u16string_view(module) == u"__crt";
}

// Callers complete the record, including its time, before this call. Without a sink the line is
// not even formatted.
void PassToSink() {
  const ErrorLogSink sink = GetErrorLogSink();
  if (sink == nullptr) return;
  const char16_t* line = nullptr;
  const std::uint32_t code = FormatErrorLine(&line);
  sink(code, line);
}

// The second text of a SYS or CRT message; fills the record's module field.
std::u16string SecondText(ErrorRecord& record, const char16_t* module, bool crt) {
  // Depends on the code already stored in the record. Code 0 returns before any module is chosen,
  // so the module field is not written here.
  if (record.code == 0) return std::u16string(TEXT_SUCCESS);
  if (crt) {
    const char* text = std::strerror(static_cast<int>(record.code));
    return text == nullptr ? std::u16string(TEXT_NO_SYSTEM_MESSAGE) : platform::AnsiToWide(text);
  }
  // A module named by the caller wins; the lookup by code is only the fallback, and it may also
  // find none.
  if (module == nullptr) module = MessageModuleForCode(record.code);
  if (module != nullptr) CopyCut(record.module, ERROR_MODULE_UNITS, module);
  return SystemErrorText(module, record.code);
}

THREADERRORTYPE ReportSystemErrorV(const char16_t* sourceFile, std::uint32_t line,
                                   const char16_t* module, const char16_t* format,
                                   std::va_list arguments) {
  const DWORD lastError = platform::GetLastError();
  const int errnoValue = errno;
  ErrorRecord* record = GetThreadErrorRecord();
  if (record == nullptr) return THREADERRORTYPE::MEM;
  const bool crt = IsCrtModule(module);
  const auto category = crt ? THREADERRORTYPE::CRT : THREADERRORTYPE::SYS;
  try {
    ClearErrorRecord(*record);
    StoreErrorSource(*record, sourceFile, line);
    record->category = static_cast<std::uint32_t>(category);
    // The marker decides which captured value is reported. With last error 5 and errno 2, a __crt
    // report stores category CRT and code 2, while any other module gives SYS and code 5.
    record->code = crt ? static_cast<std::uint32_t>(errnoValue) : lastError;
    const std::u16string formatted = FormatWideV(format, arguments);
    CopyCut(record->text, ERROR_TEXT_UNITS, formatted);
    // SecondText runs before the composing call is entered, so the module field is already filled
    // when the message is put together.
    ComposeSystemMessage(*record, formatted, SecondText(*record, crt ? nullptr : module, crt));
  } catch (...) {
    record->truncated = 1;
  }
  record->time = CurrentUtcTime();
  // The caller reads the code after the report, so it is put back before and after the sink.
  const auto restore = [&] {
    platform::SetLastError(crt ? lastError : record->code);
    errno = crt ? static_cast<int>(record->code) : errnoValue;
  };
  restore();
  PassToSink();
  restore();
  return category;
}

}  // namespace

THREADERRORTYPE ReportSystemError(const char16_t* sourceFile, std::uint32_t line,
                                  const char16_t* module, const char16_t* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const THREADERRORTYPE category = ReportSystemErrorV(sourceFile, line, module, format, arguments);
  va_end(arguments);
  return category;
}

// Throws the category by value, which is MEM when the thread has no record. The argument list is
// ended before the throw, since nothing after it would run.
void ReportErrorAndThrow(const char16_t* sourceFile, std::uint32_t line, const char16_t* module,
                         const char16_t* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const THREADERRORTYPE category = ReportSystemErrorV(sourceFile, line, module, format, arguments);
  va_end(arguments);
  throw category;
}

// The code comes from the caller, so neither the last error nor errno takes part in the message;
// both are saved just to be restored.
THREADERRORTYPE ReportAppError(const char16_t* sourceFile, std::uint32_t line, std::uint32_t code,
                               const char16_t* format, ...) {
  const DWORD lastError = platform::GetLastError();
  const int errnoValue = errno;
  ErrorRecord* record = GetThreadErrorRecord();
  if (record == nullptr) return THREADERRORTYPE::MEM;
  // Started only after the null check, so the early return above has no argument list to end.
  std::va_list arguments;
  va_start(arguments, format);
  try {
    ClearErrorRecord(*record);
    StoreErrorSource(*record, sourceFile, line);
    record->category = static_cast<std::uint32_t>(THREADERRORTYPE::APP);
    record->code = code;
    const std::u16string formatted = FormatWideV(format, arguments);
    CopyCut(record->text, ERROR_TEXT_UNITS, formatted);
    ComposeAppMessage(*record, formatted);
  } catch (...) {
    record->truncated = 1;
  }
  va_end(arguments);
  record->time = CurrentUtcTime();
  platform::SetLastError(lastError);
  errno = errnoValue;
  PassToSink();
  platform::SetLastError(lastError);
  errno = errnoValue;
  return THREADERRORTYPE::APP;
}
