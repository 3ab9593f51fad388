// A module carrying its own copy of the signature library, as a second DLL in the process would.
#include <cstdint>

#include "sigcheck/error_object_manager.h"
#include "sigcheck/kv_err_obj.h"

#define MODULE_FUNCTION2(name, module) ErrorModule_##module##_##name
#define MODULE_FUNCTION1(name, module) MODULE_FUNCTION2(name, module)
#define MODULE_FUNCTION(name) MODULE_FUNCTION1(name, ERROR_MODULE_NAME)

extern "C" __attribute__((visibility("default"))) ErrorRecord* MODULE_FUNCTION(Record)() {
  return GetThreadErrorRecord();
}

extern "C" __attribute__((visibility("default"))) void* MODULE_FUNCTION(Manager)() {
  return ModuleErrorObjectManager();
}

extern "C" __attribute__((visibility("default"))) void MODULE_FUNCTION(Report)(std::uint32_t code) {
  ReportAppError(u"module\\error_module.cpp", 7, code, u"from a module %u", code);
}
