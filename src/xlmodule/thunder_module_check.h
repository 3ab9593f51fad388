// Whether the Thunder module folder beside the client can be trusted: six files carry the
// vendor's code-signing identity (read through the base library, loaded once per process after
// its own signature check) and five support libraries match their expected MD5 digests.
#pragma once

#include <string>

class CZiziZuraExportFuncs;

// versionFolder is the client's version folder (FindVersionDirPath of nothing). Every call
// inspects and hashes every file again; once the base library failed to load, every call fails.
bool CheckThunderModule(const std::u16string& versionFolder);

// The same with a given base-library instance instead of the process's.
bool CheckThunderModule(CZiziZuraExportFuncs& baseLibrary, const std::u16string& versionFolder);
