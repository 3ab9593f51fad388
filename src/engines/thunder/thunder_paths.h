// Where the Thunder SDK lives: the Thunder module folder beside the client.
#pragma once

#include <string>

// The SDK file in the client's "plugin/xunlei" folder.
std::u16string ThunderSdkPath();
