// Which system the tests run on, for the few cases that cannot run on one of them: such a test
// skips with GTEST_SKIP() and says why.
#pragma once

namespace test_support {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// Whether the tests run under Wine, for the rare case where Wine differs from Windows; such a
// test skips there and says how Wine differs.
bool UnderWine();

}  // namespace test_support
