#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/code_page.h"
#include "platform/last_error.h"
#include "test_system.h"

namespace {

using platform::GetLastError;
using platform::SetLastErrorFromErrno;

TEST(LastErrorTest, ErrnoValuesMapToTheWin32CodesThatMeanTheSame) {
  const struct {
    int errnoValue;
    DWORD code;
  } cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},  {EPERM, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_ALREADY_EXISTS}, {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, 112},
      {ENOTEMPTY, 145}, {EBADF, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.errnoValue));
    SetLastErrorFromErrno(c.errnoValue);
    EXPECT_EQ(GetLastError(), c.code) << std::strerror(c.errnoValue);
  }
}

// A code's text is the system's own, on one line; a code the system does not know has none.
TEST(LastErrorTest, MessagesAreTheSystemsText) {
  const DWORD known[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS};
  std::set<std::u16string> texts;
  for (DWORD code : known) {
    SCOPED_TRACE(code);
    const std::u16string text = platform::FormatSystemMessage(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(known));
  EXPECT_TRUE(platform::FormatSystemMessage(0xDEADBEEF).empty());
}

TEST(LastErrorTest, OnPosixTheTextsAreTheCLibrarysForTheMatchingErrno) {
  if (test_support::ON_WINDOWS) GTEST_SKIP() << "Windows' texts come from FormatMessageW";
  EXPECT_EQ(platform::WideToUtf8(platform::FormatSystemMessage(ERROR_FILE_NOT_FOUND)),
            std::strerror(ENOENT));
  EXPECT_EQ(platform::WideToUtf8(platform::FormatSystemMessage(ERROR_ACCESS_DENIED)),
            std::strerror(EACCES));
  EXPECT_EQ(platform::WideToUtf8(platform::FormatSystemMessage(ERROR_ALREADY_EXISTS)),
            std::strerror(EEXIST));
  // Codes that no errno stands for have no text there.
  EXPECT_TRUE(platform::FormatSystemMessage(ERROR_INVALID_WINDOW_HANDLE).empty());
}

// The test does not fix the code's value. It only requires that the code is not success and still
// leads back to the same errno text.
TEST(LastErrorTest, AnErrnoWithoutWin32CodeKeepsItsText) {
  SetLastErrorFromErrno(ECONNREFUSED);
  const DWORD code = GetLastError();
  EXPECT_NE(code, ERROR_SUCCESS);
  EXPECT_EQ(platform::WideToUtf8(platform::FormatSystemMessage(code)), std::strerror(ECONNREFUSED));
}

// Starting and joining a thread are system calls, which on Windows may reset the caller's code;
// so each thread reads its code between the other's setting of its own and its end.
TEST(LastErrorTest, EachThreadHasItsOwn) {
  std::atomic<int> step{0};
  auto waitFor = [&](int wanted) {
    while (step.load() < wanted) std::this_thread::yield();
  };
  DWORD seenByOther = 1;
  std::thread other([&] {
    waitFor(1);
    seenByOther = GetLastError();
    platform::SetLastError(ERROR_FILE_NOT_FOUND);
    step = 2;
    waitFor(3);
  });
  platform::SetLastError(ERROR_ACCESS_DENIED);
  step = 1;
  waitFor(2);
  const DWORD seenByMain = GetLastError();
  step = 3;
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(seenByMain, ERROR_ACCESS_DENIED);
}

}  // namespace
