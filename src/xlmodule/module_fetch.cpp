#include "xlmodule/module_fetch.h"

// The archive download arrives with the HTTP library's requests; until then a run ends at once
// without a module, and the worker carries on with the peer-to-peer engine.
void RunModuleFetch(ModuleFetch&) {}

std::int32_t RequestModuleArchive(ModuleFetch&) { return 0; }
