#include "thunder_module/checked_thunder_sdk.h"

#include <mutex>

#include "platform/file_system.h"
#include "platform/last_error.h"

namespace {

struct CheckedSdk {
  std::mutex lock;
  std::shared_ptr<const platform::CVerifiedImage> image;
};

CheckedSdk& Checked() {
  static CheckedSdk* checked = new CheckedSdk;  // never destroyed: engines outlive statics
  return *checked;
}

}  // namespace

void KeepCheckedThunderSdk(std::unique_ptr<platform::CVerifiedImage> image) {
  CheckedSdk& checked = Checked();
  std::lock_guard guard(checked.lock);
  checked.image = std::move(image);
}

bool HoldsCheckedThunderSdk(const std::u16string& path) {
  CheckedSdk& checked = Checked();
  std::lock_guard guard(checked.lock);
  return checked.image && platform::CanonicalPath(path) == checked.image->Location();
}

platform::HMODULE LoadCheckedThunderSdk(const std::u16string& path) {
  std::shared_ptr<const platform::CVerifiedImage> image;
  {
    CheckedSdk& checked = Checked();
    std::lock_guard guard(checked.lock);
    image = checked.image;
  }
  if (!image || platform::CanonicalPath(path) != image->Location()) {
    platform::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  platform::HMODULE module =
      platform::LoadLibraryFromImage(*image, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module != nullptr) {
    // Loaded: the copy (the whole file, in memory) is not needed again; the next engine is
    // created after a check of its own.
    CheckedSdk& checked = Checked();
    std::lock_guard guard(checked.lock);
    if (checked.image == image) checked.image.reset();
  }
  return module;
}
