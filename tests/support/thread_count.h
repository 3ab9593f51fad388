// How many threads the test's own process has, for tests that check a component starts its
// threads once.
#pragma once

namespace test_support {

int ThreadCount();

}  // namespace test_support
