// Composing an error record: the source, the system's text for a code and the message. Internal
// to the error object; pure apart from SystemErrorText and CurrentUtcTime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "sigcheck/error_record.h"

// Copies at most units - 1 characters and terminates; returns false when text had to be cut.
bool CopyCut(char16_t* destination, std::size_t units, std::u16string_view text);

// Clears everything but the working text buffer.
void ClearErrorRecord(ErrorRecord& record);

// Stores the last component of sourceFile (after the last backslash, 31 characters at most).
void StoreErrorSource(ErrorRecord& record, const char16_t* sourceFile, std::uint32_t line);

// The module whose message table holds a system error code, for reports that name none; null
// when only the system's table does.
const char16_t* MessageModuleForCode(DWORD code);

// The text for code from module's message table, else the system's, cut at its first line break
// (leading ones skipped); "无系统错误信息" when neither has one.
std::u16string SystemErrorText(const char16_t* module, DWORD code);

// Places formatted text, "--" and the second text into the message as far as they fit.
void ComposeSystemMessage(ErrorRecord& record, std::u16string_view formatted,
                          std::u16string_view second);
// The formatted text alone, cut to fit.
void ComposeAppMessage(ErrorRecord& record, std::u16string_view formatted);

SystemTime CurrentUtcTime();

constexpr std::u16string_view TEXT_NO_SYSTEM_MESSAGE = u"无系统错误信息";
constexpr std::u16string_view TEXT_SUCCESS = u"操作成功完成";
