/*
 * There is no Wine layer to detect in a POSIX build.
 */
#include "test_system.h"

namespace test_support {

bool UnderWine() { return false; }

}  // namespace test_support
