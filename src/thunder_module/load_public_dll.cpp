#include "thunder_module/load_public_dll.h"

#include <cstdint>

#include "platform/self_protection.h"
#include "platform/verified_image.h"
#include "sigcheck/kv_check_certificate.h"

namespace {

constexpr std::size_t MODULE_NAME_CAPACITY = 520;
// The resource signature is the weakest of the platform's kinds; it is not enough to load.
constexpr std::int32_t KIND_RESOURCE_SIGNATURE = 3;

platform::HMODULE Load(const std::u16string& path) {
  return platform::LoadLibraryEx(path, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

platform::HMODULE LoadPublicDll(const std::u16string& path) {
  if (platform::HMODULE loaded = platform::GetModuleHandle(path)) {
    const std::u16string name = platform::GetModuleFileName(loaded);
    if (!name.empty() && name.size() < MODULE_NAME_CAPACITY) return Load(name);
  }
  if (platform::SelfProtectionVouchesForProcess()) return Load(path);
  // One read of the file: the signature check and the load both take that sealed copy.
  const auto image = platform::CVerifiedImage::Open(path, true);
  if (!image) return nullptr;
  std::int32_t kind = -1;
  if (!CheckFileSignatureByPath(image->CopyPath(), &kind) || kind == KIND_RESOURCE_SIGNATURE ||
      kind == -1) {
    return nullptr;
  }
  return platform::LoadLibraryFromImage(*image, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
}
