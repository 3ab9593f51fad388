/*
 * Names the module's folder relative to the executable, then makes it a full path ending in a
 * separator.
 */
#include "paths/thunder_module_folder.h"

#include "paths/app_paths.h"
#include "platform/path.h"

std::u16string ThunderModuleRelativePath() {
  return platform::JoinComponents({u"plugin", u"xunlei"});
}

std::u16string ThunderModuleFolder() {
  return GetExeDirPath(ThunderModuleRelativePath() + platform::PATH_SEPARATOR);
}
