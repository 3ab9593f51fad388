// A task's resume state, kept in side files beside the target:
//   ".P2P"  what is being fetched: the address, the server's validator and the total size;
//   ".mem"  how many bytes at the start of the target are known to be written;
//   ".trt"  the transfer record, one line per start, stop and end.
// The descriptor is the resume state's anchor: once someone has deleted it, the task's state has
// been discarded, and neither ".mem" nor ".trt" is written again for it.
// Side files that cannot be read or do not agree with each other mean starting from the
// beginning, never resuming from a wrong offset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ResumeState {
  std::string address;
  std::string validator;
  std::int64_t totalSize = 0;
};

class CResumeFiles {
 public:
  explicit CResumeFiles(std::filesystem::path target);

  // The offset to go on from for address: the recorded length when the descriptor names the
  // same address and the target holds at least that many bytes; 0 otherwise.
  std::int64_t ResumeOffset(const std::string& address, ResumeState& state) const;

  bool WriteDescriptor(const ResumeState& state) const;
  // Both do nothing while there is no descriptor.
  bool WriteCommitted(std::int64_t bytes) const;
  void AppendRecord(const std::string& line) const;
  // Once the download is complete there is nothing to resume.
  void RemoveAll() const;

  const std::filesystem::path& Target() const { return target; }

 private:
  std::filesystem::path Side(const char* suffix) const;
  bool HasDescriptor() const;

  std::filesystem::path target;
};
