/*
 * Loads a small test library by path and through a verified image, and checks handles, reference
 * counts, error codes and error texts. Loaded modules are state of the whole process, so each
 * successful load is paired with a free. A test that left a reference behind would break those
 * that expect the library to be gone or its counter to start afresh. The refusal tests feed in
 * files that are no library, or that could block or never end, and expect a prompt error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fifo_guard.h"
#include "pe_fixture.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/last_error.h"
#include "platform/verified_image.h"
#include "test_folder.h"

namespace {

using fixture::U16;
using platform::FreeLibrary;
using platform::GetModuleHandle;
using platform::GetProcAddress;
using platform::HMODULE;
using platform::LoadLibraryEx;

const std::u16string LIBRARY = U16(PLATFORM_TEST_LIBRARY);

using IntFunction = int (*)();

TEST(DynamicLibraryTest, RepeatedLoadsShareOneHandleUntilTheLastFree) {
  HMODULE first = LoadLibraryEx(LIBRARY, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(first, nullptr) << platform::GetLastLoadError();
  // The flags differ from the first load, yet the handle must be the same: the file decides
  // identity, not the flags.
  HMODULE second = LoadLibraryEx(LIBRARY, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetModuleHandle(LIBRARY), first);
  EXPECT_EQ(platform::GetModuleFileName(first), LIBRARY);

  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(first, "NuvoTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto next = reinterpret_cast<IntFunction>(GetProcAddress(first, "NuvoTestNextCount"));
  ASSERT_NE(next, nullptr);
  // The counter lives in the library's own data, so its value tells whether the same loaded copy
  // is still in use: 1 and 2 here, 3 after the first free, and 1 again after a real reload.
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandle(LIBRARY), first);  // one reference left
  EXPECT_EQ(next(), 3);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandle(LIBRARY), nullptr);
  // Both names hold the same handle value and its two references are used up, so this third free
  // must be refused as a stale handle.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(platform::GetModuleFileName(first).empty());

  // Really unloaded: a new load starts with fresh data, under a new handle.
  HMODULE again = LoadLibraryEx(LIBRARY, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  // The function has to be looked up again, because the old pointer leads into the copy that was
  // unloaded.
  next = reinterpret_cast<IntFunction>(GetProcAddress(again, "NuvoTestNextCount"));
  EXPECT_EQ(next(), 1);
  EXPECT_TRUE(FreeLibrary(again));
}

TEST(DynamicLibraryTest, OtherPathsToTheSameFileShareTheHandle) {
  fixture::CTestFolder folder;
  const auto link = folder / "linked.so";
  std::filesystem::create_symlink(PLATFORM_TEST_LIBRARY, link);
  HMODULE direct = LoadLibraryEx(LIBRARY, 0);
  HMODULE linked = LoadLibraryEx(U16(link), 0);
  // Two failed loads would compare equal as null, so one handle is checked on its own first.
  EXPECT_NE(direct, nullptr);
  EXPECT_EQ(direct, linked);
  EXPECT_TRUE(FreeLibrary(linked));
  EXPECT_TRUE(FreeLibrary(direct));
}

TEST(DynamicLibraryTest, ConcurrentLoadsCountEveryReference) {
  constexpr int THREADS = 4;
  constexpr int LOADS = 50;
  std::vector<std::thread> threads;
  std::vector<HMODULE> seen(THREADS * LOADS);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes its own run of slots, so the vector needs no lock: thread 2 fills 100
      // to 149.
      for (int i = 0; i < LOADS; ++i) seen[t * LOADS + i] = LoadLibraryEx(LIBRARY, 0);
    });
  }
  for (auto& thread : threads) thread.join();
  for (HMODULE module : seen) ASSERT_EQ(module, seen.front());
  // 200 loads are matched by 200 frees. A lost increment would make one of the last frees fail,
  // and a lost decrement would leave the module loaded for the check below.
  for (HMODULE module : seen) EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandle(LIBRARY), nullptr);
}

TEST(DynamicLibraryTest, RefusesWhatIsNotALoadableSharedObject) {
  fixture::CTestFolder folder;
  const auto text = folder / "notes.so";
  fixture::WriteText(text, "#!/bin/sh\necho hello\n");
  const auto empty = folder / "empty.so";
  fixture::WriteText(empty, "");
  const auto pe = folder / "image.dll";
  ASSERT_TRUE(fixture::WritePeFixture(pe));
  // An ELF object for another machine: the test library with its machine field changed.
  auto elf = fixture::ReadText(PLATFORM_TEST_LIBRARY);
  // A 64-bit ELF header takes 64 bytes, so the two bytes patched below are sure to exist.
  ASSERT_GT(elf.size(), 64u);
  // The machine field is the 16-bit value at offset 18. With the low byte first, 0x28 and 0 make
  // 40.
  elf[18] = 0x28;  // EM_ARM
  elf[19] = 0;
  const auto foreign = folder / "foreign.so";
  fixture::WriteText(foreign, elf);
  // Opening a FIFO for reading normally waits for a writer, so a loader that opens first and
  // checks later could hang here. The guard is asked at the end whether it had to step in.
  fixture::CFifoGuard fifo(folder / "fifo.so");
  ASSERT_TRUE(fifo.Made());
  const auto device = folder / "device.so";
  std::filesystem::create_symlink("/dev/zero", device);

  // Several rows share one code, so the reason text is what tells them apart: the script and the
  // foreign object both give ERROR_BAD_EXE_FORMAT, but only the latter may complain of the
  // machine.
  const struct {
    std::filesystem::path path;
    DWORD code;
    const char* reason;
  } cases[] = {
      {text, ERROR_BAD_EXE_FORMAT, "not an ELF"},
      {empty, ERROR_BAD_EXE_FORMAT, "not an ELF"},
      {pe, ERROR_BAD_EXE_FORMAT, "module image"},
      {foreign, ERROR_BAD_EXE_FORMAT, "machine"},
      {folder / "missing.so", ERROR_MOD_NOT_FOUND, "No such file"},
      {folder.Path(), ERROR_ACCESS_DENIED, "not a regular file"},
      {folder / "fifo.so", ERROR_ACCESS_DENIED, "not a regular file"},
      {device, ERROR_ACCESS_DENIED, "not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLibraryEx(U16(c.path), 0), nullptr) << c.path;
    EXPECT_EQ(platform::GetLastError(), c.code) << c.path;
    const std::string error = platform::GetLastLoadError();
    EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(GetModuleHandle(U16(c.path)), nullptr);
  }
  EXPECT_EQ(LoadLibraryEx(u"libc.so.6", 0), nullptr);  // a full path is required
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(fifo.HadToRelease()) << "the load blocked on the FIFO";
}

// What a verified image loads is what it read when it was opened, whatever lies on disk later.
TEST(VerifiedImageTest, LoadsTheCopyItReadNotTheFileOnDiskNow) {
  fixture::CTestFolder folder;
  const auto path = folder / "library.so";
  std::filesystem::copy_file(PLATFORM_TEST_LIBRARY, path);
  auto image = platform::CVerifiedImage::Open(U16(path), true);
  ASSERT_NE(image, nullptr) << platform::GetLastImageError();
  EXPECT_EQ(image->Path(), U16(path));
  EXPECT_EQ(image->Location(), U16(std::filesystem::canonical(path)));

  fixture::WriteText(folder / "other.so", "#!/bin/sh\necho replaced\n");
  // The rename puts another file under the name instead of rewriting the old one, so from here on
  // the path leads to a script.
  std::filesystem::rename(folder / "other.so", path);
  EXPECT_EQ(fixture::ReadText(platform::WideToUtf8(image->CopyPath())),
            fixture::ReadText(PLATFORM_TEST_LIBRARY));

  HMODULE module = platform::LoadLibraryFromImage(*image, 0);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  image.reset();  // the loaded library keeps what it needs
  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(module, "NuvoTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platform::GetModuleFileName(module), U16(path));
  EXPECT_EQ(LoadLibraryEx(U16(path), 0), module);  // the place is loaded already: a reference
  // One reference came from the image and one from the load by path, so two frees are needed
  // before the next load has to turn to the file on disk.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(LoadLibraryEx(U16(path), 0), nullptr);  // and the file there now is no library
}

TEST(VerifiedImageTest, RefusesWhatIsNotARegularFileAtOnce) {
  fixture::CTestFolder folder;
  const auto link = folder / "link.so";
  std::filesystem::create_symlink(PLATFORM_TEST_LIBRARY, link);
  fixture::CFifoGuard fifo(folder / "fifo.so");
  ASSERT_TRUE(fifo.Made());
  const auto device = folder / "device.so";
  std::filesystem::create_symlink("/dev/zero", device);
  // The device is reached through a link as well, but with refuseLink false it must be turned down
  // for what the link leads to.
  const struct {
    std::filesystem::path path;
    bool refuseLink;
    const char* reason;
  } cases[] = {
      {link, true, "symbolic link"},
      {folder / "fifo.so", false, "not a regular file"},
      {device, false, "not a regular file"},
      {folder.Path(), false, "not a regular file"},
      {folder / "missing.so", false, "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(platform::CVerifiedImage::Open(U16(c.path), c.refuseLink), nullptr);
    EXPECT_NE(platform::GetLastImageError().find(c.reason), std::string::npos)
        << platform::GetLastImageError();
  }
  EXPECT_NE(platform::CVerifiedImage::Open(U16(link), false), nullptr);  // links are fine unless refused
  EXPECT_FALSE(fifo.HadToRelease()) << "the open blocked on the FIFO";
}

}  // namespace
