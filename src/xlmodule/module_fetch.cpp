#include "xlmodule/module_fetch.h"

std::int32_t RequestModuleArchive(ModuleFetch&) { return 0; }
