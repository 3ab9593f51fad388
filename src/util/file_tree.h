// Shaping folders on disk: make one folder, make a chain of folders, copy a tree over another,
// delete a tree. UTF-16 paths; each function answers with a Boolean and never throws. Single
// file-system steps that fail inside a function are not reported on their own. No state, no
// locks: any thread, but not atomic against other processes changing the same folders.
//
// Symbolic links are never followed inside a tree: CopyTree skips links in the source and
// replaces a link in the target instead of writing through it; DeleteTree removes the link itself.
#pragma once

#include <string>

// True if a folder exists at path afterwards. A file standing in the way is deleted, read-only or
// not. Only the last component is created.
bool EnsureDirectory(const std::u16string& path);

// Creates every folder named by the text before each separator of path; the text after the last
// separator is not created, so end the path with a separator to create its last component.
// Backslashes split first, forward slashes only in the text after the last backslash. Returns the
// outcome of the last creation attempted (an existing folder counts as created), false when none
// was attempted or the path is longer than 260 characters, true for a root.
bool MakeDirectoryChain(const std::u16string& path);

// Copies the tree at source over target, replacing files; copies and replaced entries end up
// writable. Target entries the source lacks stay. When target is missing, only it and its parent
// are created. False if source is missing or cannot be listed, or when any entry failed to copy;
// later entries are still copied after a failure. Entries whose paths exceed 259 characters are
// skipped.
bool CopyTree(const std::u16string& source, const std::u16string& target);

// Removes the folder at path with everything in it, read-only entries included. Either separator
// may be used and one trailing separator is allowed. True if the folder itself was removed; a
// path that is itself a symbolic link is left alone and gives false.
bool DeleteTree(const std::u16string& path);
