/*
 * Accepts paths that start at the root; empty ones fail.
 */
#include "host/full_path.h"

bool IsFullPath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }
