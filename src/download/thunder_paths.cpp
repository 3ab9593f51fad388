#include "download/thunder_paths.h"

#include "platform/path.h"
#include "shell/app_paths.h"
#include "xldl/xldl_api.h"

std::u16string ThunderModuleFolder() {
  return GetExeDirPath(platform::JoinComponents({u"plugin", u"xunlei"}) +
                       platform::PATH_SEPARATOR);
}

std::u16string ThunderSdkPath() {
  return platform::JoinPath(ThunderModuleFolder(), XLDL_FILE_NAME);
}
