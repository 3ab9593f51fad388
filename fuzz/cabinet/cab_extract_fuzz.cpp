// libFuzzer target: the module archive's extraction as the worker runs it, SetupIterateCabinet
// with CabinetFileCallback, over arbitrary bytes taken as the cabinet file.
//
// The cabinet lies in <base>/cab and is extracted into <base>/a/b/target with a small byte
// limit. Afterwards nothing may have appeared in <base> outside the target folder, and every
// regular file inside it must be one the iterator reported as extracted there, with the size the
// cabinet gave for that entry: no temporary file left behind, no partial file, nothing written
// anywhere else, and no more bytes in all than the limit allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/cabinet.h"
#include "platform/posix/native_path_posix.h"
#include "thunder_module/cabinet_extract.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* reason, const fs::path& path = {}) {
  std::fprintf(stderr, "cab_extract_fuzz: %s %s\n", reason, path.string().c_str());
  std::abort();
}

struct Workspace {
  fs::path base;
  fs::path cabinet;
  fs::path target;
  std::set<fs::path> expected;  // everything in base outside the target folder

  Workspace() {
    std::random_device random;
    base = fs::temp_directory_path() / ("cab_extract_fuzz-" + std::to_string(random()));
    cabinet = base / "cab" / "input.cab";
    target = base / "a" / "b" / "target";
    fs::create_directories(cabinet.parent_path());
    fs::create_directories(target);
    expected = {base / "cab", cabinet, base / "a", base / "a" / "b", target};
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
};

Workspace& TheWorkspace() {
  static Workspace workspace;
  return workspace;
}

constexpr std::uint64_t BYTE_LIMIT = 1 << 20;

// What the iterator reported: the size of each entry offered, and the files it wrote.
struct Extraction {
  CabinetTarget target;
  DWORD offeredSize = 0;
  std::map<std::string, DWORD> written;  // native target -> size of its last entry
};

UINT CALLBACK RecordingCallback(void* context, UINT notification,
                                 UINT_PTR param1, UINT_PTR param2) {
  auto& run = *static_cast<Extraction*>(context);
  if (notification == platform::SPFILENOTIFY_FILEINCABINET) {
    run.offeredSize = reinterpret_cast<platform::FILE_IN_CABINET_INFO*>(param1)->FileSize;
  } else if (notification == platform::SPFILENOTIFY_FILEEXTRACTED) {
    const auto* paths = reinterpret_cast<const platform::FILEPATHS*>(param1);
    std::string native;
    if (paths->Win32Error == platform::NO_ERROR &&
        platform::posix::ToNativePath(paths->Target, native)) {
      run.written[native] = run.offeredSize;
    }
  }
  return CabinetFileCallback(&run.target, notification, param1, param2);
}

std::u16string Utf16(const fs::path& path) { return platform::posix::FromNativePath(path.string()); }

void CheckOutsideUntouched(const Workspace& workspace) {
  std::set<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(workspace.base);
       it != fs::recursive_directory_iterator(); ++it) {
    found.insert(it->path());
    if (it->path() == workspace.target) it.disable_recursion_pending();
  }
  for (const fs::path& path : found) {
    if (workspace.expected.count(path) == 0) Fail("written outside the target folder:", path);
  }
  if (found.size() != workspace.expected.size()) Fail("the workspace lost a folder");
}

void CheckTargetFiles(const Workspace& workspace, const Extraction& run) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(workspace.target)) {
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file() || entry.is_symlink()) Fail("not a regular file:", entry.path());
    const auto written = run.written.find(entry.path().string());
    if (written == run.written.end()) Fail("a file nobody extracted:", entry.path());
    if (entry.file_size() != written->second) Fail("size differs from the cabinet's:", entry.path());
    total += entry.file_size();
  }
  if (total > BYTE_LIMIT) Fail("more written than the limit allows in", workspace.target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Workspace& workspace = TheWorkspace();
  {
    std::ofstream out(workspace.cabinet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the cabinet");
  }
  const std::u16string folder = Utf16(workspace.target);
  Extraction run;
  if (!OpenCabinetTarget(folder, BYTE_LIMIT, run.target)) Fail("cannot open the target folder");
  platform::SetupIterateCabinetInto(Utf16(workspace.cabinet), folder, RecordingCallback, &run);

  CheckOutsideUntouched(workspace);
  CheckTargetFiles(workspace, run);

  std::error_code ignored;
  fs::remove_all(workspace.target, ignored);
  fs::create_directory(workspace.target);
  return 0;
}
