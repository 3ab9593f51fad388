// The base library opens files by their UTF-16 names as the system spells them: a module folder
// under a user name outside the ANSI code page is as readable as any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The library's ABI before the platform's headers: on Windows those bring the system's macros of
// the same names (S_OK, E_NOTIMPL).
#include "zizizura/zizizura_abi.h"

#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/utf_codec.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace z = zizizura;

using OpenSlot = int (*)(void*, const char16_t*, std::uint32_t);
using AttributeSlot = z::HRESULT (*)(void*, std::uint32_t, std::uint32_t*);
using ReleaseSlot = std::uint32_t (*)(void*);

template <typename Slot>
Slot At(void* object, int index) {
  return reinterpret_cast<Slot>((*static_cast<void* const* const*>(object))[index]);
}

std::u16string U16(const fs::path& path) {
  const std::u8string text = path.u8string();
  return utf::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

TEST(ZizizuraWidePath, OpensFilesWhoseNamesTheAnsiCodePageCannotSpell) {
  // The build copies the library beside the test, where both systems name it the same way.
  const std::u16string library = platform::JoinPath(
      platform::ParentPath(platform::GetExecutablePath()), u"zizizura_under_test.dll");
  platform::HMODULE module =
      platform::LoadLibraryEx(library, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  auto createObject =
      reinterpret_cast<z::CreateObjectFunction>(platform::GetProcAddress(module, "CreateObject"));
  ASSERT_NE(createObject, nullptr);

  test_support::CTempFolder temp;
  const struct {
    const char* name;
    const char8_t* folder;
  } cases[] = {
      {"ASCII", u8"plain"},
      {"Latin-1", u8"J\u00fcrgen"},
      {"Chinese", u8"\u8fc5\u96f7\u6a21\u5757"},
      {"Cyrillic and Greek", u8"\u0434\u0430\u043d\u043d\u044b\u0435-\u03b1\u03b2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp.Path() / fs::path(c.folder);
    fs::create_directories(folder);
    // An unsigned PE file: readable, an image, no Authenticode signature.
    const fs::path file = folder / "xldl.dll";
    fs::copy_file(fs::path(library), file);

    void* object = nullptr;
    ASSERT_EQ(createObject(&z::CLSID_FILE_SIGNATURE, &object), 0);
    EXPECT_NE(At<OpenSlot>(object, z::SLOT_OPEN)(object, U16(file).c_str(), 0), 0);
    std::uint32_t verdict = 0;
    std::uint32_t imageState = 0;
    At<AttributeSlot>(object, z::SLOT_GET_ATTRIBUTE)(object, z::ATTRIBUTE_VERDICT, &verdict);
    At<AttributeSlot>(object, z::SLOT_GET_ATTRIBUTE)(object, z::ATTRIBUTE_IMAGE_STATE, &imageState);
    EXPECT_EQ(verdict & 0xF, 1u);       // a PE image without a signature
    EXPECT_EQ(imageState & 1u, 1u);     // its headers were read
    At<ReleaseSlot>(object, z::SLOT_RELEASE)(object);
  }
  platform::FreeLibrary(module);
}

}  // namespace
