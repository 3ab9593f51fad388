/*
 * Turns a report's JSON into a TaskReport and formats such values for people. ParseTaskReport
 * demands only a task id and falls back to 0 for other fields, so the formatters take 0 or odd
 * values as "unknown" and clamp them. FormatProgressLine builds the bar and draws on the byte and
 * remaining-time helpers; FormatFailReasonJson goes the other way and writes JSON.
 */
#include "progress_line.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int BAR_WIDTH = 24;

// Takes 64-bit values sent either as numbers or as strings. Text that is no number or does not fit
// gives 0, as does a missing field.
std::int64_t ToInt64(const Json::Value& v) {
  if (v.isString()) {
    try {
      return std::stoll(v.asString());
    } catch (...) {
      return 0;
    }
  }
  return v.isNumeric() ? v.asInt64() : 0;
}

std::string FormatEta(const TaskReport& r) {
  // No estimate without speed or total, or once the total is reached; this also keeps the division
  // below from dividing by zero.
  if (r.speed <= 0 || r.totalSize <= 0 || r.totalDownload >= r.totalSize) return "--:--";
  std::int64_t seconds = (r.totalSize - r.totalDownload) / r.speed;
  char buffer[32];
  if (seconds >= 3600) {
    // 3725 s gives 1:02:05: 3725/3600 = 1, 3725/60%60 = 2, 3725%60 = 5.
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return buffer;
}

}  // namespace

bool ParseTaskReport(const std::string& json, TaskReport& report) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // These checks come before report is written to, so it is unchanged when they fail.
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) ||
      !root.isObject() || !root.isMember("taskid")) {
    return false;
  }
  report.taskId = root["taskid"].asString();
  report.status = root["task_status"].isNumeric() ? root["task_status"].asInt() : 0;
  report.percent = root["percent"].isNumeric() ? root["percent"].asDouble() : 0.0;
  report.totalSize = ToInt64(root["total_size"]);
  report.totalDownload = ToInt64(root["total_download"]);
  report.speed = ToInt64(root["speed"]);
  return true;
}

std::string FormatBytes(std::int64_t bytes) {
  static const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes < 0 ? 0 : bytes);
  int unit = 0;
  // Stops at the last unit: 1536 shows as "1.50 KiB", and 5120 TiB stays "5120.00 TiB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.2f %s", value, UNITS[unit]);
  return buffer;
}

std::string FormatProgressLine(const TaskReport& r) {
  // NaN would slip through both comparisons below, so it is replaced first.
  double percent = std::isfinite(r.percent) ? r.percent : 0.0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // With percent held to 0..100, filled stays in 0..24 and neither string length goes negative.
  // 45.2% gives 10.848, cut to 10 '#' and 14 '.'.
  const int filled = static_cast<int>(percent / 100.0 * BAR_WIDTH);
  std::string bar = "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "]";
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%s %5.1f%%  %s / %s  %s/s  ETA %s", bar.c_str(), percent,
                FormatBytes(r.totalDownload).c_str(),
                r.totalSize > 0 ? FormatBytes(r.totalSize).c_str() : "?",
                FormatBytes(r.speed > 0 ? r.speed : 0).c_str(), FormatEta(r).c_str());
  return buffer;
}

std::string FormatDuration(double seconds) {
  char buffer[32];
  // Written as a negation so that NaN becomes 0 too.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 10) {
    std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(buffer, sizeof buffer, "%.0f s", seconds);
  } else {
    // Fractions are cut, so 187.9 s shows as 3:07.
    const auto whole = static_cast<long long>(seconds);
    if (whole >= 3600) {
      std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                    whole % 60);
    } else {
      std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    }
  }
  return buffer;
}

std::string FormatFailReasonJson(const std::string& taskId, const std::string& reason) {
  Json::Value line(Json::objectValue);
  line["taskid"] = taskId;
  line["fail_reason"] = reason;
  Json::StreamWriterBuilder builder;
  // Empty indentation keeps the object on one line; line breaks inside the reason are escaped by
  // the writer.
  builder["indentation"] = "";
  return Json::writeString(builder, line) + "\n";
}
