// What happens when a module-archive request completes, on the HTTP library's thread: keep the
// archive in a file, unpack it into the Thunder module folder, then end the wait or ask for
// another attempt. Touches only the fetch's window, message and event, files and the cabinet
// iterator.
#pragma once

#include <string>

#include "http/nuvo_game_http.h"
#include "thunder_module/module_fetch.h"

// The completion callable handed to the requester. It holds its own copy of the fetch and the
// unpack target, both taken on the main thread when the request is made (the cached paths are
// not to be filled from another thread).
class CModuleArchiveCompletion {
 public:
  struct Run {
    ModuleFetch fetch;
    std::u16string targetFolder;
  };
  CModuleArchiveCompletion(const ModuleFetch& fetch, const std::u16string& targetFolder)
      : run(std::make_shared<const Run>(Run{fetch, targetFolder})) {}
  void operator()(const AT::HttpInfo& info) const;

 private:
  std::shared_ptr<const Run> run;
};

void OnModuleArchive(const ModuleFetch& fetch, const std::u16string& targetFolder,
                     const AT::HttpInfo& info);

// An empty cabinetPath means no archive: the fetch's message is posted again. Otherwise the
// archive is unpacked into targetFolder; success signals the event, failure does nothing more.
void ExtractModuleArchive(const ModuleFetch& fetch, const std::u16string& targetFolder,
                          const std::u16string& cabinetPath);

// The unpacking itself, into a given folder; true when the cabinet iterator succeeded.
bool ExtractCabinetTo(const std::u16string& cabinetPath, const std::u16string& folder);

// The unpack target: the Thunder module folder beside the client. Main thread.
std::u16string GetModuleFolder();
