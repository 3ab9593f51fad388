/*
 * Decides for each file in the cabinet where it is unpacked or whether it is left out.
 * CabinetFileCallback takes the iterator's notifications and hands a found file to
 * OnFileInCabinet, which gets a target from CabinetEntryTarget, makes the parent folder and asks
 * IsInside to compare resolved paths. The name check comes first and touches no disk; the link
 * check runs once the parent exists.
 */
#include "xlmodule/cabinet_extract.h"

#include <algorithm>
#include <vector>

#include "platform/cabinet.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "util/file_tree.h"

namespace {

// Empty parts are kept: "a//b" gives "a", "" and "b", so CabinetEntryTarget can refuse the name.
// The views point into name, which must outlive them.
std::vector<std::u16string_view> SplitName(std::u16string_view name) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(u"\\/", start);
    parts.push_back(name.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsInside(const std::u16string& folder, const std::u16string& path) {
  const std::u16string root = platform::CanonicalPath(folder);
  const std::u16string real = platform::CanonicalPath(path);
  if (root.empty() || real.empty()) return false;
  // The separator test keeps out a sibling that begins alike: for root "/a/mod" and real
  // "/a/module" the first six characters match, but real[6] is 'u'.
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
          real[root.size()] == platform::PATH_SEPARATOR);
}

UINT OnFileInCabinet(const std::u16string& folder, platform::FILE_IN_CABINET_INFO& info) {
  const std::u16string target =
      CabinetEntryTarget(folder, info.NameInCabinet != nullptr ? info.NameInCabinet : u"");
  if (target.empty()) return platform::FILEOP_SKIP;
  const std::size_t length = std::min(target.size(), platform::MAX_PATH - 1);
  std::copy_n(target.data(), length, info.FullTargetName);
  info.FullTargetName[length] = u'\0';
  const std::u16string written(info.FullTargetName);
  const std::u16string parent = platform::ParentPath(written);
  // Only the last component is created here, so the folders above parent must already exist. A
  // failure aborts the iteration, whereas a refused name skips one file.
  if (!EnsureDirectory(parent)) return platform::FILEOP_ABORT;
  // A folder of the target that is a link to elsewhere would carry the write out of it.
  if (!IsInside(folder, parent)) return platform::FILEOP_SKIP;
  return platform::FILEOP_DOIT;
}

}  // namespace

std::u16string CabinetEntryTarget(const std::u16string& folder, std::u16string_view name) {
  if (name.empty() || name.front() == u'\\' || name.front() == u'/') return {};
  if (name.find(u':') != std::u16string_view::npos) return {};  // "C:…" and stream names
  if (name.find(u'\0') != std::u16string_view::npos) return {};
  std::u16string relative;
  for (std::u16string_view part : SplitName(name)) {
    // Parts are compared whole, so "..data" is accepted while "a/../b" is refused outright.
    if (part.empty() || part == u"." || part == u"..") return {};
    if (!relative.empty()) relative.push_back(platform::PATH_SEPARATOR);
    relative.append(part);
  }
  return platform::JoinPath(folder, relative);
}

UINT CabinetFileCallback(void* context, UINT notification, UINT_PTR param1, UINT_PTR) {
  switch (notification) {
    case platform::SPFILENOTIFY_FILEINCABINET:
      return OnFileInCabinet(*static_cast<const std::u16string*>(context),
                             *reinterpret_cast<platform::FILE_IN_CABINET_INFO*>(param1));
    case platform::SPFILENOTIFY_NEEDNEWCABINET:
      return ERROR_INVALID_PARAMETER;  // cabinets spanning several files are not supported
    case platform::SPFILENOTIFY_FILEEXTRACTED:
      // Zero lets the iteration go on; an error code ends it.
      return reinterpret_cast<const platform::FILEPATHS*>(param1)->Win32Error;
    default:
      return 0;
  }
}
