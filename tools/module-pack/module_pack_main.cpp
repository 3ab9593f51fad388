// nuvo_module_pack: wraps an ELF shared object into a module image.
//   nuvo_module_pack --in libfoo.so --out Foo.dll [--exe] [--timestamp N]
//                    [--file-version 1.2.3.4] [--product-version 1.2.3.4]
//                    [--string Key=Value]... [--rcdata ID=file]...
// The output is written beside its final name and renamed into place, so a failed run never
// leaves a half-written image.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "module_image_writer.h"
#include "platform/utf_codec.h"

namespace {

using modulepack::ModuleImageOptions;

// A version resource carries what it is given, so bad text is refused rather than replaced.
std::u16string Widen(const std::string& utf8) {
  if (!utf::IsWellFormedUtf8(utf8)) throw std::invalid_argument("bad UTF-8 in a string");
  return utf::Utf8ToUtf16(utf8);
}

void ParseVersion(const std::string& text, std::uint16_t (&parts)[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 0xFFFF ||
      b > 0xFFFF || c > 0xFFFF || d > 0xFFFF) {
    throw std::invalid_argument("version must be four numbers: " + text);
  }
  parts[0] = static_cast<std::uint16_t>(a);
  parts[1] = static_cast<std::uint16_t>(b);
  parts[2] = static_cast<std::uint16_t>(c);
  parts[3] = static_cast<std::uint16_t>(d);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream-buffer iterators copy raw bytes, where formatted reads would skip whitespace. An empty
  // file gives an empty vector and no error, so a caller that needs content must check the size.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileAtomically(const std::filesystem::path& path, const Bytes& bytes) {
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so the test below also sees an error that shows up
    // at that point. The rename is then not reached and a file already at the final path stays
    // untouched.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

std::string VersionText(const std::uint16_t (&v)[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

int Usage() {
  std::cerr << "usage: nuvo_module_pack --in ELF --out IMAGE [--exe] [--timestamp N]\n"
               "       [--file-version A.B.C.D] [--product-version A.B.C.D]\n"
               "       [--string Key=Value]... [--rcdata ID=FILE]...\n";
  return 2;
}

int Run(int argc, char** argv) {
  std::string input, output;
  ModuleImageOptions options;
  std::vector<std::pair<std::string, std::string>> strings;
  bool productGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the word after the current option and moves the loop's own index past it. With "--in
    // a.so --out b.dll", the call at i = 1 returns argv[2] and leaves i at 2, so the loop goes on
    // with "--out" at 3.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--in") input = value();
    else if (arg == "--out") output = value();
    else if (arg == "--exe") options.executable = true;
    else if (arg == "--timestamp") options.timeDateStamp = static_cast<std::uint32_t>(std::stoul(value(), nullptr, 0));
    else if (arg == "--file-version") ParseVersion(value(), options.version.fileVersion);
    else if (arg == "--product-version") { ParseVersion(value(), options.version.productVersion); productGiven = true; }
    else if (arg == "--string") {
      const std::string pair = value();
      // The first '=' splits the pair, so the text may hold more of them: "Comments=a=b" gives the
      // key "Comments" and the text "a=b". An empty text is accepted, an empty key is not.
      const auto equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) throw std::invalid_argument("--string needs Key=Value");
      strings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (arg == "--rcdata") {
      const std::string pair = value();
      const auto equals = pair.find('=');
      if (equals == std::string::npos) throw std::invalid_argument("--rcdata needs ID=FILE");
      options.extraResources.push_back(PeResource{
          PE_RT_RCDATA, static_cast<std::uint16_t>(std::stoul(pair.substr(0, equals))),
          options.version.language, ReadFile(pair.substr(equals + 1))});
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();
  // Done after the loop so that the order of the two version options does not matter.
  if (!productGiven) {
    for (int k = 0; k < 4; ++k) options.version.productVersion[k] = options.version.fileVersion[k];
  }

  auto has = [&](const std::string& key) {
    for (const auto& entry : strings) if (entry.first == key) return true;
    return false;
  };
  if (!has("FileVersion")) strings.emplace_back("FileVersion", VersionText(options.version.fileVersion));
  if (!has("ProductVersion")) strings.emplace_back("ProductVersion", VersionText(options.version.productVersion));
  if (!has("OriginalFilename")) strings.emplace_back("OriginalFilename", std::filesystem::path(output).filename().string());
  for (const auto& [key, text] : strings) options.version.strings.emplace_back(Widen(key), Widen(text));

  const Bytes object = ReadFile(input);
  // The size test comes first so that the four magic bytes can be indexed even for a tiny or empty
  // file.
  if (object.size() < 4 || object[0] != 0x7F || object[1] != 'E' || object[2] != 'L' || object[3] != 'F') {
    throw std::invalid_argument(input + " is not an ELF file");
  }
  WriteFileAtomically(output, modulepack::BuildModuleImage(object, options).bytes);
  return 0;
}

}  // namespace

// A bad value, an unreadable file or a failed build arrives here as an exception and exits with 1.
// An unknown option or a missing --in or --out returns 2 from Run without throwing.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "nuvo_module_pack: " << error.what() << "\n";
    return 1;
  }
}
