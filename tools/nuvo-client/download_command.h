// nuvo-client download: starts one task and follows its reports to the end.
#pragma once

#include <cstdint>
#include <string>

struct DownloadOptions {
  std::u16string clientDir;
  std::string url;
  std::string path;
  std::string taskId;  // empty: derived from the link and the path, so a re-run resumes
  bool json = false;
  // How long to wait for the task's first report before deciding that no engine took it.
  unsigned int reportTimeoutSeconds = 15;
  // A download limit (KiB/s) sent before the task starts; 0 sends none.
  std::int32_t limitKiB = 0;
};

int RunDownload(const DownloadOptions& options);

// A stable task id for a link and a path.
std::string DefaultTaskId(const std::string& url, const std::string& path);
