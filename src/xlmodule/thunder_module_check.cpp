#include "xlmodule/thunder_module_check.h"

// Fails closed until the signer and digest checks are in place: no Thunder engine is made from
// an unchecked module.
bool CheckThunderModule(const std::u16string&) { return false; }
