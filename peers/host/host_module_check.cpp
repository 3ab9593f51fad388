#include "host/host_module_check.h"

#include "host/full_path.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/path.h"

std::int32_t CheckModulePathInFolder(const std::u16string& clientFolder,
                                     const std::u16string& path) {
  // Only full paths: a relative one would depend on the current folder of the moment.
  if (!IsFullPath(path) || clientFolder.empty()) return 0;
  const std::u16string file = platform::CanonicalPath(path);
  std::u16string folder = platform::CanonicalPath(clientFolder);
  if (file.empty() || folder.empty() || !platform::IsRegularFile(file)) return 0;
  if (folder.back() != platform::PATH_SEPARATOR) folder += platform::PATH_SEPARATOR;
  return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 ? 1 : 0;
}

// The client folder is the one the host executable lives in.
extern "C" __attribute__((visibility("default"))) std::int32_t NuvoHostModuleCheck(
    const char16_t* path) {
  if (path == nullptr) return 0;
  return CheckModulePathInFolder(platform::ParentPath(platform::GetExecutablePath()), path);
}
