/*
 * Translates between the engine's types and the SDK's fixed-size records. For a new task, the
 * link, folder and file name must each fit their field whole, or the field stays empty and a
 * reason is given. For a query, the record is preset first, then its state, sizes, speeds and name
 * are converted into a status record.
 */
#include "engines/thunder/xldl_task_records.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "download/split_save_path.h"

std::int32_t MapSdkState(std::int32_t sdkState) {
  switch (sdkState) {
    case XL_STATE_NONE: return TS_NONE;
    case XL_STATE_FAILED: return TS_FAILED;
    case XL_STATE_STOPPED: return TS_STOPPED;
    case XL_STATE_RUNNING: return TS_DOWNLOADING;
    case XL_STATE_COMPLETE: return TS_FINISHED;
    case XL_STATE_PENDING: return TS_WAITING;
    // Reported as stopped already, though the engine's DeleteTask still waits in this state.
    case XL_STATE_STOPPING: return TS_STOPPED;
    // An unknown state counts as downloading, so it is never reported as an end or a failure.
    default: return TS_DOWNLOADING;
  }
}

void PrepareQueryRecord(XlTaskInfoEx& info) {
  std::memset(&info, 0, sizeof info);
  info.state = XL_STATE_STOPPED;
  info.errorCode = 0;
  info.progress = 0.0f;
  info.reserved48C = 0;
  info.reserved48D = 0.0f;
}

void ConvertTaskInfo(const XlTaskInfoEx& info, DownTaskStatus& status) {
  status.status = MapSdkState(info.state);
  status.totalSize = info.totalSize;
  status.totalDownload = info.downloaded;
  // The product is formed in single precision, then widened. The store rounds it to single
  // precision even where float arithmetic runs wider (the x87 unit of a 32-bit x86 build).
  const volatile float percent = info.progress * 100.0f;
  status.percent = static_cast<double>(percent);
  status.speed = static_cast<std::int64_t>(info.speed);
  status.speedP2s = static_cast<std::int64_t>(info.speedSecond);
  // The SDK's terminator is not trusted: the name ends at the field's end at the latest.
  char16_t name[XL_INFO_NAME_CAPACITY];
  std::memcpy(name, info.fileName, sizeof name);
  // Without a terminator, find returns the field's end and the whole field becomes the name.
  const char16_t* end = std::find(name, name + XL_INFO_NAME_CAPACITY, u'\0');
  status.fileName.assign(static_cast<const char16_t*>(name), end);
}

bool CopyWhole(std::u16string_view text, char16_t* field, std::size_t capacity) {
  // The extra one is the terminator: a capacity of 2084 takes 2083 characters but not 2084.
  if (text.size() + 1 > capacity) {
    field[0] = u'\0';
    return false;
  }
  std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
  field[text.size()] = u'\0';
  return true;
}

namespace {

// "link too long for the Thunder SDK (2084 characters, at most 2083)"
std::u16string TooLongReason(std::u16string_view what, std::size_t length, std::size_t capacity) {
  const std::string counts = " (" + std::to_string(length) + " characters, at most " +
                             std::to_string(capacity - 1) + ")";
  // The counts hold only ASCII, so widening them character by character is exact.
  return std::u16string(what) + u" too long for the Thunder SDK" +
         std::u16string(counts.begin(), counts.end());
}

}  // namespace

bool BuildCreateTaskParam(const std::u16string& url, const std::u16string& savePath,
                          XlCreateTaskParam& param, std::u16string* overlongReason) {
  std::memset(&param, 0, sizeof param);
  param.retryLimit = 5;
  param.reserved46B0 = 0;
  param.reserved47B4 = 0;
  param.reserved47BC = 0;
  param.resumeFromWorkingFile = 1;
  const SplitPath split = SplitSavePath(savePath);
  // The fields are packed; copy through aligned buffers.
  char16_t link[XL_URL_CAPACITY] = {};
  char16_t folder[XL_PATH_CAPACITY] = {};
  char16_t name[XL_PATH_CAPACITY] = {};
  std::u16string reason;
  if (!CopyWhole(url, link, XL_URL_CAPACITY)) {
    reason = TooLongReason(u"link", url.size(), XL_URL_CAPACITY);
  }
  // CopyWhole stands before the reason test, so the copy runs even after an earlier field failed,
  // while reason keeps the first failure.
  if (!CopyWhole(split.folder, folder, XL_PATH_CAPACITY) && reason.empty()) {
    reason = TooLongReason(u"save folder", split.folder.size(), XL_PATH_CAPACITY);
  }
  if (!CopyWhole(split.fileName, name, XL_PATH_CAPACITY) && reason.empty()) {
    reason = TooLongReason(u"file name", split.fileName.size(), XL_PATH_CAPACITY);
  }
  // Whole buffers are copied; they began zeroed, so zeros follow the text in each field.
  std::memcpy(param.url, link, sizeof link);
  std::memcpy(param.folder, folder, sizeof folder);
  std::memcpy(param.fileName, name, sizeof name);
  if (overlongReason != nullptr) *overlongReason = reason;
  return reason.empty();
}
