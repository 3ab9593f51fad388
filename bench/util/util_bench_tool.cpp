// Runs one file-utility operation for the side-by-side timing in bench_unzip.sh:
//   util_bench_tool unzip ARCHIVE DESTINATION
//   util_bench_tool copy SOURCE TARGET
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "util/file_tree.h"
#include "util/unzip_to_folder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s unzip ARCHIVE DEST | copy SOURCE TARGET\n", argv[0]);
    return 2;
  }
  const std::u16string first = platform::Utf8ToWide(argv[2]);
  const std::u16string second = platform::Utf8ToWide(argv[3]);
  if (std::strcmp(argv[1], "unzip") == 0) {
    std::u16string destination = second;
    if (destination.empty() || destination.back() != u'/') destination += u'/';
    return UnzipToFolder(first, destination, ZipMessageSink()) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "copy") == 0) return CopyTree(first, second) ? 0 : 1;
  std::fprintf(stderr, "unknown operation %s\n", argv[1]);
  return 2;
}
