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

// The check before a Thunder engine is made: true at once while the copy of xldl.dll that a
// passing check read is still kept, else CheckThunderModule. The engine runs only that copy,
// which passed the signer check and cannot change; the other ten files are never loaded by the
// worker (the SDK reads them itself, after any check), so checking them again would narrow no
// window the worker depends on. A start's check followed by the first engine thus reads the
// folder once; a later engine, after the copy was loaded or a check failed, checks in full.
bool CheckThunderModuleForEngine(const std::u16string& versionFolder);
bool CheckThunderModuleForEngine(CZiziZuraExportFuncs& baseLibrary,
                                 const std::u16string& versionFolder);
