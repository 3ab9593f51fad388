// The library loader with module images: a PE32 file whose ".elfso" section carries the ELF
// object. Images load and bind like plain objects; anything malformed is refused with a reason
// before any of its code runs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "module_image_writer.h"
#include "platform/dynamic_library.h"
#include "platform/last_error.h"
#include "platform/file_version_info.h"
#include "thunder_test_support.h"

namespace {

using namespace thunder_test;
using platform::FreeLibrary;
using platform::GetProcAddress;
using platform::HMODULE;
using platform::LoadLibraryEx;
using AnswerFunction = int (*)();

constexpr DWORD FLAGS = platform::LOAD_WITH_ALTERED_SEARCH_PATH;

int AnswerOf(HMODULE module) {
  auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "CanaryAnswer"));
  return answer != nullptr ? answer() : -1;
}

std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

class ModuleImageLoaderTest : public ::testing::Test {
 protected:
  CTempFolder folder;
  CCanaryLog canary{folder / "canary.log"};
};

TEST_F(ModuleImageLoaderTest, ImageLoadsBindsAndCountsReferences) {
  const fs::path image = folder / "Canary.dll";
  WriteBytes(image, ModuleImageOf(CanaryObject('a')));
  HMODULE first = LoadLibraryEx(U16(image), FLAGS);
  ASSERT_NE(first, nullptr) << platform::GetLastLoadError();
  EXPECT_EQ(AnswerOf(first), 1);
  EXPECT_EQ(platform::GetModuleFileName(first), U16(image));
  EXPECT_EQ(platform::GetModuleHandle(U16(image)), first);

  HMODULE second = LoadLibraryEx(U16(image), FLAGS);  // a reference, not a second copy
  EXPECT_EQ(second, first);
  EXPECT_EQ(canary.Text(), "load 1\n");
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(platform::GetModuleHandle(U16(image)), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(platform::GetModuleHandle(U16(image)), nullptr);
}

TEST_F(ModuleImageLoaderTest, ImagesLoadedOneAfterAnotherEachRunTheirOwnObject) {
  // Each image's object is loaded under a descriptor name; a later image must never be handed
  // an earlier one's object.
  for (int round = 0; round < 3; ++round) {
    for (char which : {'a', 'b'}) {
      const fs::path image = folder / (std::string("Canary-") + which + std::to_string(round) + ".dll");
      WriteBytes(image, ModuleImageOf(CanaryObject(which)));
      HMODULE module = LoadLibraryEx(U16(image), FLAGS);
      ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
      EXPECT_EQ(AnswerOf(module), which == 'a' ? 1 : 2) << image;
      EXPECT_TRUE(FreeLibrary(module));
    }
  }
}

TEST_F(ModuleImageLoaderTest, PlainElfObjectStillLoads) {
  HMODULE module = LoadLibraryEx(U16(CanaryObject('b')), FLAGS);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  EXPECT_EQ(AnswerOf(module), 2);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleImageLoaderTest, ImageCarriesItsVersionResource) {
  modulepack::ModuleImageOptions options;
  options.version.fileVersion[0] = 5;
  options.version.fileVersion[1] = 1;
  options.version.fileVersion[2] = 0;
  options.version.fileVersion[3] = 1000;
  const fs::path image = folder / "Versioned.dll";
  WriteBytes(image, modulepack::BuildModuleImage(ReadBytes(CanaryObject('a')), options).bytes);
  const DWORD size = platform::GetFileVersionInfoSize(U16(image));
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(platform::GetFileVersionInfo(U16(image), size, block.data()));
  const platform::FixedFileInfo* info = nullptr;
  ASSERT_TRUE(platform::VerQueryFixedFileInfo(block.data(), size, &info));
  EXPECT_EQ(info->fileVersionMS, (5u << 16) | 1u);
  EXPECT_EQ(info->fileVersionLS, 1000u);
}

struct Damage {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&, const modulepack::ModuleImageLayout&)> apply;
};

class DamagedImageTest : public ModuleImageLoaderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedImageTest, IsRefusedWithAReasonAndNothingRuns) {
  modulepack::ModuleImageOptions options;
  modulepack::ModuleImage built = modulepack::BuildModuleImage(ReadBytes(CanaryObject('a')), options);
  GetParam().apply(built.bytes, built.layout);
  const fs::path image = folder / "Damaged.dll";
  WriteBytes(image, built.bytes);

  EXPECT_EQ(LoadLibraryEx(U16(image), FLAGS), nullptr);
  EXPECT_EQ(platform::GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_NE(platform::GetLastLoadError().find("Damaged.dll"), std::string::npos)
      << platform::GetLastLoadError();
  EXPECT_EQ(canary.Text(), "");
}

const std::size_t SECTION_RAW_SIZE = 16;
const std::size_t SECTION_RAW_POINTER = 20;

INSTANTIATE_TEST_SUITE_P(
    Loader, DamagedImageTest,
    ::testing::Values(
        Damage{"NeitherElfNorPe", [](auto& b, auto&) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }},
        Damage{"CutInsideHeaders", [](auto& b, auto&) { b.resize(0x100); }},
        Damage{"CutInsideObject", [](auto& b, auto& l) { b.resize(l.objectOffset + l.objectSize / 2); }},
        Damage{"NoPeSignature", [](auto& b, auto&) { b[U32(b, 0x3C)] = 'X'; }},
        Damage{"HeaderOffsetOutsideFile", [](auto& b, auto&) { PutU32(b, 0x3C, 0xFFFFFFF0); }},
        Damage{"SectionCountHuge", [](auto& b, auto&) { b[U32(b, 0x3C) + 6] = 0xFF; b[U32(b, 0x3C) + 7] = 0xFF; }},
        Damage{"NoElfsoSection", [](auto& b, auto& l) { b[l.sectionTableOffset + 1] = 'X'; }},
        Damage{"ObjectPointerOutsideFile",
               [](auto& b, auto& l) { PutU32(b, l.sectionTableOffset + SECTION_RAW_POINTER, 0x7FFFFF00); }},
        Damage{"ObjectSizeBeyondRawData",
               [](auto& b, auto& l) { PutU32(b, l.sectionTableOffset + 8, U32(b, l.sectionTableOffset + SECTION_RAW_SIZE) + 1); }},
        Damage{"ObjectCutShortInSection",
               [](auto& b, auto& l) { PutU32(b, l.sectionTableOffset + 8, 1000); }},
        Damage{"ObjectIsNotElf", [](auto& b, auto& l) { b[l.objectOffset + 1] = 'X'; }},
        Damage{"ObjectProgramHeadersOutside",
               [](auto& b, auto& l) { PutU32(b, l.objectOffset + 32, 0x7FFFFFF0); }}),  // e_phoff
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
