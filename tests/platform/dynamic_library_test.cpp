#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "pe_fixture.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/last_error.h"
#include "platform/verified_image.h"
#include "test_folder.h"
#include "test_system.h"

namespace {

using fixture::U16;
using platform::FreeLibrary;
using platform::GetModuleHandle;
using platform::GetProcAddress;
using platform::HMODULE;
using platform::LoadLibraryEx;

// Full, as a load needs (under Wine the build's paths are rooted but have no drive).
const std::u16string LIBRARY = U16(std::filesystem::absolute(PLATFORM_TEST_LIBRARY));

using IntFunction = int (*)();

using test_support::ON_WINDOWS;

// The part of a load error that says why, which the systems word differently.
const char* Why(const char* posix, const char* windows) { return ON_WINDOWS ? windows : posix; }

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

TEST(DynamicLibraryTest, ExportsByNumber) {
  if (!ON_WINDOWS) GTEST_SKIP() << "an ELF shared object has no export numbers";
  HMODULE module = LoadLibraryEx(LIBRARY, 0);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  const auto number = [](std::uintptr_t ordinal) { return reinterpret_cast<const char*>(ordinal); };
  EXPECT_EQ(GetProcAddress(module, number(1)), GetProcAddress(module, "NuvoTestAnswer"));
  EXPECT_EQ(GetProcAddress(module, number(2)), GetProcAddress(module, "NuvoTestNextCount"));
  EXPECT_NE(GetProcAddress(module, number(1)), nullptr);
  EXPECT_EQ(GetProcAddress(module, number(3)), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  // A freed handle reaches nothing, even where the system maps another library at its address.
  EXPECT_EQ(GetProcAddress(module, number(1)), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(DynamicLibraryTest, OtherPathsToTheSameFileShareTheHandle) {
  fixture::CTestFolder folder;
  std::u16string other;
  if (ON_WINDOWS) {
    // Links need a privilege there; another spelling of the same path names the same file.
    other = LIBRARY;
    for (char16_t& c : other) c = c == u'\\' ? u'/' : c;
  } else {
    const auto link = folder / "linked.so";
    std::filesystem::create_symlink(PLATFORM_TEST_LIBRARY, link);
    other = U16(link);
  }
  HMODULE direct = LoadLibraryEx(LIBRARY, 0);
  HMODULE linked = LoadLibraryEx(other, 0);
  EXPECT_NE(direct, nullptr);
  EXPECT_EQ(direct, linked);
  EXPECT_EQ(GetModuleHandle(other), direct);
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

TEST(DynamicLibraryTest, RefusesWhatIsNotALoadableLibrary) {
  fixture::CTestFolder folder;
  const auto text = folder / "notes.so";
  fixture::WriteText(text, "#!/bin/sh\necho hello\n");
  const auto empty = folder / "empty.so";
  fixture::WriteText(empty, "");
  // A PE file: no module image on POSIX, and for another machine (x86-64) on Windows.
  const auto pe = folder / "image.dll";
  ASSERT_TRUE(fixture::WritePeFixture(pe, {{5, 0, 1234, 7}, true, ON_WINDOWS}));
  // An ELF object for another machine: the test library with its machine field changed.
  std::string elf(64, '\0');
  if (!ON_WINDOWS) elf = fixture::ReadAll(PLATFORM_TEST_LIBRARY);
  ASSERT_GT(elf.size(), 63u);
  std::copy_n("\x7F" "ELF\x2\x1\x1", 7, elf.begin());  // what the test library has there
  elf[18] = 0x28;  // EM_ARM
  elf[19] = 0;
  const auto foreign = folder / "foreign.so";
  fixture::WriteText(foreign, elf);

  struct Case {
    std::filesystem::path path;
    DWORD code;
    const char* reason;
  };
  std::vector<Case> cases = {
      {text, ERROR_BAD_EXE_FORMAT, Why("not an ELF", "not a PE image")},
      {empty, ERROR_BAD_EXE_FORMAT, Why("not an ELF", "not a PE image")},
      {pe, ERROR_BAD_EXE_FORMAT, Why("module image", "")},
      {foreign, ERROR_BAD_EXE_FORMAT, Why("machine", "not a PE image")},
      {folder / "missing.so", ERROR_MOD_NOT_FOUND, Why("No such file", "")},
      {folder.Path(), ERROR_ACCESS_DENIED, "not a regular file"},
  };
  // A device name is a device in every folder there.
  if (ON_WINDOWS) cases.push_back({folder / "NUL", ERROR_ACCESS_DENIED, "not a regular file"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(LoadLibraryEx(U16(c.path), 0), nullptr) << c.path;
    EXPECT_EQ(platform::GetLastError(), c.code) << c.path;
    const std::string error = platform::GetLastLoadError();
    EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(GetModuleHandle(U16(c.path)), nullptr);
  }
  EXPECT_EQ(LoadLibraryEx(u"libc.so.6", 0), nullptr);  // a full path is required
  EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
}

// What a verified image loads is what it read when it was opened, whatever is tried on disk
// meanwhile: on POSIX a replacement succeeds and the sealed copy is loaded; on Windows the held
// file cannot be replaced until the image goes.
TEST(VerifiedImageTest, LoadsWhatItReadWhateverIsTriedOnDiskMeanwhile) {
  fixture::CTestFolder folder;
  const auto path = folder / "library.so";
  std::filesystem::copy_file(PLATFORM_TEST_LIBRARY, path);
  auto image = platform::CVerifiedImage::Open(U16(path), true);
  ASSERT_NE(image, nullptr) << platform::GetLastImageError();
  EXPECT_EQ(image->Path(), U16(path));
  EXPECT_EQ(image->Location(), U16(std::filesystem::canonical(path)));

  const auto other = folder / "other.so";
  fixture::WriteText(other, "#!/bin/sh\necho replaced\n");
  std::error_code refusedOnWindows;
  std::filesystem::rename(other, path, refusedOnWindows);
  EXPECT_EQ(fixture::ReadAll(platform::WideToUtf8(image->CopyPath())),
            fixture::ReadAll(PLATFORM_TEST_LIBRARY));

  HMODULE module = platform::LoadLibraryFromImage(*image, 0);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  image.reset();  // the loaded library keeps what it needs
  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(module, "NuvoTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platform::GetModuleFileName(module), U16(path));
  EXPECT_EQ(LoadLibraryEx(U16(path), 0), module);  // the place is loaded already: a reference
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  fixture::WriteText(other, "#!/bin/sh\necho replaced\n");
  std::filesystem::rename(other, path);
  EXPECT_EQ(LoadLibraryEx(U16(path), 0), nullptr);  // and the file there now is no library
}

// The Windows hazard: between the check and the load nobody may write, rename, replace or
// delete the checked file, nor move the folder it lies in.
TEST(VerifiedImageTest, TheHeldFileCannotBeChangedUntilTheImageGoes) {
  if (!ON_WINDOWS) GTEST_SKIP() << "POSIX cannot hold a file against change; the sealed copy is loaded";
  fixture::CTestFolder folder;
  const auto inner = folder / "module";
  std::filesystem::create_directory(inner);
  const auto path = inner / "library.dll";
  std::filesystem::copy_file(PLATFORM_TEST_LIBRARY, path);
  const auto other = folder / "other.dll";
  fixture::WriteText(other, "not a library");
  auto image = platform::CVerifiedImage::Open(U16(path), true);
  ASSERT_NE(image, nullptr) << platform::GetLastImageError();

  const struct {
    const char* name;
    std::function<bool()> attempt;  // true when the change went through
  } changes[] = {
      {"write", [&] { return std::ofstream(path, std::ios::binary | std::ios::app).is_open(); }},
      {"rename away", [&] { std::error_code e; std::filesystem::rename(path, folder / "moved.dll", e); return !e; }},
      {"replace", [&] { std::error_code e; std::filesystem::rename(other, path, e); return !e; }},
      {"delete", [&] { std::error_code e; return std::filesystem::remove(path, e) && !e; }},
      {"move the folder", [&] { std::error_code e; std::filesystem::rename(inner, folder / "moved", e); return !e; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    EXPECT_FALSE(change.attempt());
  }
  // Checks read the held file; the loader loads it.
  EXPECT_EQ(fixture::ReadAll(platform::WideToUtf8(image->CopyPath())),
            fixture::ReadAll(PLATFORM_TEST_LIBRARY));
  HMODULE module = platform::LoadLibraryFromImage(*image, 0);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  EXPECT_TRUE(FreeLibrary(module));
  image.reset();
  // Released with the image.
  EXPECT_TRUE(changes[2].attempt());
}

TEST(VerifiedImageTest, RefusesWhatIsNotARegularFileAtOnce) {
  fixture::CTestFolder folder;
  const auto link = folder / "link.so";
  std::error_code noLinks;
  std::filesystem::create_symlink(PLATFORM_TEST_LIBRARY, link, noLinks);
  struct Case {
    std::filesystem::path path;
    bool refuseLink;
    const char* reason;
  };
  std::vector<Case> cases = {
      {folder.Path(), false, "not a regular file"},
      {folder / "missing.so", false, Why("No such file", "")},
  };
  // Windows gives links to those with a privilege only.
  if (!noLinks) cases.push_back({link, true, Why("symbolic link", "reparse point")});
  if (ON_WINDOWS) cases.push_back({folder / "NUL", false, "not a regular file"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(platform::CVerifiedImage::Open(U16(c.path), c.refuseLink), nullptr);
    EXPECT_NE(platform::GetLastImageError().find(c.path.string()), std::string::npos)
        << platform::GetLastImageError();
    EXPECT_NE(platform::GetLastImageError().find(c.reason), std::string::npos)
        << platform::GetLastImageError();
  }
  if (!noLinks) {
    EXPECT_NE(platform::CVerifiedImage::Open(U16(link), false), nullptr);  // fine unless refused
  }
}

}  // namespace
