// Whether a path names its file without reference to a current folder or drive.
#pragma once

#include <string_view>

bool IsFullPath(std::u16string_view path);
