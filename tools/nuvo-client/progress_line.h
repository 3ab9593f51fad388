// One status report as the client shows it: a progress bar on a terminal.
#pragma once

#include <cstdint>
#include <string>

struct TaskReport {
  std::string taskId;
  std::int32_t status = 0;
  double percent = 0.0;
  std::int64_t totalSize = 0;
  std::int64_t totalDownload = 0;
  std::int64_t speed = 0;
};

// Parses a report's JSON text; false when it is not one.
bool ParseTaskReport(const std::string& json, TaskReport& report);

// "[#########.........]  45.2%  1.21 GiB / 2.62 GiB  85.3 MiB/s  ETA 0:17", width-bounded.
std::string FormatProgressLine(const TaskReport& report);

std::string FormatBytes(std::int64_t bytes);

// "0.8 s", "42 s", "3:07", "1:02:03".
std::string FormatDuration(double seconds);

// One JSON line telling why a task failed: {"taskid":"…","fail_reason":"…"}.
std::string FormatFailReasonJson(const std::string& taskId, const std::string& reason);
