// The SDK downloads into "<save path>.td" and renames it to the save path once whole; its side
// file is "<save path>.td.cfg". The task manager looks for the same file after a task ends.
#pragma once

#include <string_view>

inline constexpr std::string_view XLDL_WORKING_FILE_SUFFIX = ".td";
