// Where the Thunder module lives: "plugin/xunlei" beside the client's version folders. Every
// path into the module is built from these.
#pragma once

#include <string>

// "plugin/xunlei" with the system's separator, relative to the executable folder.
std::u16string ThunderModuleRelativePath();
// The executable folder + that, with a trailing separator.
std::u16string ThunderModuleFolder();
