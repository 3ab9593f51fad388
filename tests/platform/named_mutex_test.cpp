#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/named_mutex.h"
#include "test_folder.h"

#ifndef _WIN32
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>
#else
#include "platform/win32/windows_api.h"
#endif

namespace {

using namespace std::chrono_literals;
using platform::CNamedMutex;

// On POSIX the mutexes are lock files: each test points the lock folder at a fresh folder of its
// own. Windows keeps them in the object namespace, private to the user by their name.
class NamedMutexTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  void SetUp() override {
    runtime = folder / "run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (const char* tmp = std::getenv("TMPDIR")) savedTmpDir = tmp;
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    if (savedTmpDir.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTmpDir.c_str(), 1);
    }
  }
#endif

  fixture::CTestFolder folder;
  std::filesystem::path runtime;
  std::string savedTmpDir;
};

// A child process that takes the mutex and then waits to be killed; nullptr unless it owns it.
std::unique_ptr<test_support::CChildProcess> StartHolder(const std::string& name) {
  test_support::ChildSpec spec;
  spec.argv = {PLATFORM_NAMED_MUTEX_HOLDER, name};
  spec.output = test_support::ChildOutput::PIPE;
  auto holder = std::make_unique<test_support::CChildProcess>(spec);
  if (!holder->Started() || holder->ReadLine(30s) != "owned") return nullptr;
  return holder;
}

// Each case's name is its own: on Windows the names are the session's, and the cases run as
// processes side by side (the worker's own lock is held by the suites that start a worker).
TEST_F(NamedMutexTest, FirstHolderOwnsIt) {
  CNamedMutex mutex(u"NuvoTest_FirstHolder");
  EXPECT_TRUE(mutex.IsValid());
  EXPECT_FALSE(mutex.AlreadyExisted());
  EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS);
}

TEST_F(NamedMutexTest, SecondHolderInTheSameProcessSeesItExists) {
  // Held by pointer so that it can be released while second is still alive. The third mutex then
  // counts as the first holder, which shows that second never took the name over.
  auto first = std::make_unique<CNamedMutex>(u"same-process");
  CNamedMutex second(u"same-process");
  EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(second.IsValid());
  EXPECT_TRUE(second.AlreadyExisted());
  first.reset();
  CNamedMutex third(u"same-process");
  EXPECT_FALSE(third.AlreadyExisted());
}

TEST_F(NamedMutexTest, AnotherProcessHoldsItUntilKilled) {
  auto holder = StartHolder("NuvoTest_HeldByAnother");
  ASSERT_NE(holder, nullptr);
  {
    CNamedMutex mutex(u"NuvoTest_HeldByAnother");
    EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(mutex.AlreadyExisted());
  }
  holder->Kill();
  ASSERT_TRUE(holder->WaitFor(30s));
  CNamedMutex mutex(u"NuvoTest_HeldByAnother");
  EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(mutex.AlreadyExisted());
}

#ifdef _WIN32
// The mutex is the system's object of exactly the given name, so that another program that
// knows the name (the platform client looks for the worker's) opens it; the system's own
// prefix picks the namespace. A name the system would cut short at a NUL is refused.
TEST_F(NamedMutexTest, TheSystemsObjectHasExactlyTheGivenName) {
  for (const wchar_t* name : {L"NuvoTest_ExactName", L"Local\\NuvoTest_ExactLocalName"}) {
    SCOPED_TRACE(platform::WideToUtf8(reinterpret_cast<const char16_t*>(name)));
    const std::u16string given(reinterpret_cast<const char16_t*>(name));
    {
      CNamedMutex mutex(given);
      ASSERT_TRUE(mutex.IsValid());
      HANDLE opened = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
      EXPECT_NE(opened, nullptr) << "no mutex of that name: " << ::GetLastError();
      if (opened != nullptr) ::CloseHandle(opened);
    }
    HANDLE gone = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
    EXPECT_EQ(gone, nullptr) << "the mutex outlived its holder";
    if (gone != nullptr) ::CloseHandle(gone);
  }
  // One the system made first, as another program of the session would, is found taken.
  HANDLE other = ::CreateMutexW(nullptr, FALSE, L"NuvoTest_MadeByAnother");
  ASSERT_NE(other, nullptr);
  {
    CNamedMutex mutex(u"NuvoTest_MadeByAnother");
    EXPECT_TRUE(mutex.AlreadyExisted());
  }
  ::CloseHandle(other);
  CNamedMutex cut(std::u16string(u"NuvoTest_Cut\0After", 18));
  EXPECT_FALSE(cut.IsValid());
  EXPECT_FALSE(cut.AlreadyExisted());
}
#else
// Separators, a namespace prefix and the escape character itself neither fail the lock file nor
// make two names one.
TEST_F(NamedMutexTest, NamesWithSeparatorsStayDistinct) {
  const std::u16string names[] = {u"../../escaped", u"a/b", u"a%002Fb", u"a\\b", u"a%005Cb",
                                  u"Global\\NuvoTest", u"Session\\1\\NuvoTest"};
  std::vector<std::unique_ptr<CNamedMutex>> held;
  for (const std::u16string& name : names) {
    SCOPED_TRACE(platform::WideToUtf8(name));
    held.push_back(std::make_unique<CNamedMutex>(name));
    EXPECT_TRUE(held.back()->IsValid());
    EXPECT_FALSE(held.back()->AlreadyExisted());
  }
}

// The lock folder exists on POSIX only.
TEST_F(NamedMutexTest, NamesCannotReachOutsideTheLockFolder) {
  {
    CNamedMutex climbing(u"../../escaped");
    CNamedMutex slashed(u"a/b");
    EXPECT_TRUE(climbing.IsValid());
    EXPECT_TRUE(slashed.IsValid());
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path(), runtime);
  }
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
}

TEST_F(NamedMutexTest, FallbackFolderMustBeTheUsersOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", folder.Path().c_str(), 1);
  const auto fallback = folder / ("nuvo-" + std::to_string(::geteuid()));
  {
    CNamedMutex mutex(u"fallback");
    EXPECT_TRUE(mutex.IsValid());
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // A symbolic link planted in its place is not used.
  std::filesystem::remove_all(fallback);
  std::filesystem::create_directory(folder / "elsewhere");
  std::filesystem::create_directory_symlink(folder / "elsewhere", fallback);
  {
    CNamedMutex mutex(u"fallback");
    EXPECT_FALSE(mutex.IsValid());
    EXPECT_NE(platform::GetLastError(), ERROR_SUCCESS);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
}
#endif

}  // namespace
