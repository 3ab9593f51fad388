// Checks that keep an archive's entries inside the folder they are extracted into.
#pragma once

#include <string>
#include <string_view>

#include <unzip.h>

// An entry name (already in UTF-16) that is absolute, has a drive prefix, or has a component of
// dots that climbs out (".." and, as Windows reads it, "..." or ". .").
bool IsUnsafeEntryName(std::u16string_view name);

// An entry that a Unix archiver stored as a symbolic link.
bool IsSymbolicLinkEntry(const unz_file_info64& info);
