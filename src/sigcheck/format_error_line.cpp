/*
 * Turns the calling thread's error record into one log line of nine pipe-separated fields, built
 * in a temporary string and then cut to fit the record's own text buffer. A thread without a
 * record gets a constant line with the same fields. The sink accessors are separate from the
 * rendering and share one atomic pointer.
 */
#include <algorithm>
#include <atomic>

#include "sigcheck/error_message.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/wide_format.h"

namespace {

constexpr const char16_t* FALLBACK_LINE =
    u"0|2008-10-08|15:04:02|KvErrObj|1||MEM|1|获取错误对象的TLS地址失败";

const char16_t* CategoryName(std::uint32_t category) {
  static constexpr const char16_t* NAMES[] = {u"NON", u"SYS", u"CRT", u"APP", u"EXP", u"MEM"};
  // Category 5 gives MEM; 6 or more falls back to NON instead of reading past the table.
  return category < std::size(NAMES) ? NAMES[category] : u"NON";
}

// Per module, like the rest of this module's state.
std::atomic<ErrorLogSink> moduleSink{nullptr};

}  // namespace

std::uint32_t FormatErrorLine(const char16_t** line) {
  ErrorRecord* record = GetThreadErrorRecord();
  if (record == nullptr) {
    if (line != nullptr) *line = FALLBACK_LINE;
    return 1;
  }
  std::replace(std::begin(record->message), std::end(record->message), u'|', u' ');
  // Forced terminators keep the %s conversions inside the arrays even when a field was filled to
  // its last unit.
  record->module[ERROR_MODULE_UNITS - 1] = u'\0';
  record->sourceFile[ERROR_SOURCE_UNITS - 1] = u'\0';
  record->message[ERROR_MESSAGE_UNITS - 1] = u'\0';
  const SystemTime& t = record->time;
  const std::u16string text = FormatWide(
      u"%1d|%04hu-%02hu-%02hu|%02hu:%02hu:%02hu|%s|%d|%s|%s|%d|%s", record->truncated, t.year,
      t.month, t.day, t.hour, t.minute, t.second, record->sourceFile, record->line, record->module,
      CategoryName(record->category), record->code, record->message);
  CopyCut(record->text, ERROR_TEXT_UNITS, text);
  if (line != nullptr) *line = record->text;
  return record->code;
}

void SetErrorLogSink(ErrorLogSink sink) { moduleSink.store(sink); }

ErrorLogSink GetErrorLogSink() { return moduleSink.load(); }
