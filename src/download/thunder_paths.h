// Where the Thunder SDK lives: the Thunder module folder beside the client.
#pragma once

#include <string>

// The client's "plugin/xunlei" folder, with a trailing separator.
std::u16string ThunderModuleFolder();
// The SDK file in that folder.
std::u16string ThunderSdkPath();
