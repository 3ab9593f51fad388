/*
 * Joins the module folder and XLDL_FILE_NAME into the SDK's full path.
 */
#include "engines/thunder/thunder_paths.h"

#include "paths/thunder_module_folder.h"
#include "platform/path.h"
#include "xldl/xldl_api.h"

std::u16string ThunderSdkPath() {
  return platform::JoinPath(ThunderModuleFolder(), XLDL_FILE_NAME);
}
