/*
 * Checks that a named mutex reports whether someone else already holds its name, within one
 * process and between processes. The fixture points XDG_RUNTIME_DIR at a fresh folder, so locks of
 * other programs cannot disturb the tests. A forked child acts as the foreign holder and is killed
 * to show that the name becomes free without any cleanup. The last tests look at the files and
 * folders the locks leave on disk.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/named_mutex.h"
#include "test_folder.h"

namespace {

using platform::CNamedMutex;

// Points the lock folder at a fresh folder of the test's own.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = folder / "run";
    std::filesystem::create_directory(runtime);
    // Leaves access to the owner alone, as is usual for a runtime folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // One test redirects TMPDIR, so the value is saved here for TearDown to put back.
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

  fixture::CTestFolder folder;
  std::filesystem::path runtime;
  std::string savedTmpDir;
};

// A child process that takes the mutex and then waits to be killed.
pid_t StartHolder(const std::u16string& name) {
  // The child reports through this pipe once it has tried the mutex, so the parent does not go on
  // before the name is taken.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    CNamedMutex mutex(name);
    // The child counts as the holder only if it was first. An existing lock is reported as a
    // failure.
    const char state = mutex.IsValid() && !mutex.AlreadyExisted() ? 'o' : 'x';
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  // The parent's copy of the write end is closed by now, so if the child dies early the read
  // returns 0 instead of waiting forever.
  const bool owned = ::read(ready[0], &state, 1) == 1 && state == 'o';
  ::close(ready[0]);
  // The check for a positive child matters after a failed fork, because kill with -1 would signal
  // every process the user may signal.
  if (!owned && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  // The caller has to kill and reap the child, which never ends by itself.
  return child;
}

TEST_F(NamedMutexTest, FirstHolderOwnsIt) {
  CNamedMutex mutex(u"NuvoGame5_DownProcess_Wnd");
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
  const pid_t holder = StartHolder(u"NuvoGame5_DownProcess_Wnd");
  ASSERT_GT(holder, 0);
  {
    CNamedMutex mutex(u"NuvoGame5_DownProcess_Wnd");
    EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(mutex.AlreadyExisted());
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // kill only sends the signal. The waitpid before this makes sure the holder is gone and its lock
  // released.
  CNamedMutex mutex(u"NuvoGame5_DownProcess_Wnd");
  EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(mutex.AlreadyExisted());
}

TEST_F(NamedMutexTest, NamesCannotReachOutsideTheLockFolder) {
  {
    CNamedMutex climbing(u"../../escaped");
    CNamedMutex slashed(u"a/b");
    // U+002F is the slash, so this name looks like an escaped "a/b". The percent sign has to be
    // escaped as well, or both would share one lock.
    CNamedMutex lookalike(u"a%002Fb");
    EXPECT_TRUE(climbing.IsValid());
    EXPECT_FALSE(climbing.AlreadyExisted());
    // Escaping keeps distinct names distinct.
    EXPECT_FALSE(slashed.AlreadyExisted());
    EXPECT_FALSE(lookalike.AlreadyExisted());
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path(), runtime);
  }
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    // A slash used as it stands would have made a subfolder here instead of a file.
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
}

TEST_F(NamedMutexTest, FallbackFolderMustBeTheUsersOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", folder.Path().c_str(), 1);
  // Without a runtime folder the locks go below TMPDIR, in a folder named after the effective user
  // id.
  const auto fallback = folder / ("nuvo-" + std::to_string(::geteuid()));
  {
    CNamedMutex mutex(u"fallback");
    EXPECT_TRUE(mutex.IsValid());
    struct stat info {};
    // lstat does not follow links, so this proves that the entry itself is a folder.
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
  // An empty target shows that the refusal came before anything was created through the link.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
}

}  // namespace
