// Setting and removing variables of the test's own environment, for the test and for the
// children it starts (on Windows both the C runtime's copy and the process's block).
#pragma once

#include <string>

namespace test_support {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace test_support
