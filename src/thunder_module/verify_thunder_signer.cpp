#include "thunder_module/verify_thunder_signer.h"

#include <cstdint>

#include "platform/file_system.h"
#include "thunder_module/thunder_module_files.h"
#include "thunder_module/zizizura_export_funcs.h"

namespace {

using namespace zizizura_view;

constexpr std::uint32_t SIGNER_BUFFER_UNITS = 260;
constexpr std::uint32_t DIGEST_STATE_MASK = 0xF000;
constexpr std::uint32_t DIGEST_MISMATCH = 0x1000;
constexpr std::uint32_t VERDICT_MASK = 0x000F;
constexpr std::uint32_t FIRST_ACCEPTED_VERDICT = 2;
constexpr std::uint32_t LAST_ACCEPTED_VERDICT = 7;

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::uint32_t Attribute(void* object, std::uint32_t attribute) {
  std::uint32_t value = 0;
  GetSlot<GetAttributeSlot>(object, SLOT_GET_ATTRIBUTE)(object, attribute, &value);
  return value;
}

}  // namespace

bool SignerNameEquals(std::u16string_view text, std::u16string_view expected) {
  if (text.size() != expected.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(expected[i])) return false;
  }
  return true;
}

bool VerifyThunderSigner(CreateObjectFunction createObject, const std::u16string& path) {
  if (createObject == nullptr || !platform::PathFileExists(path)) return false;
  CObjectRef file;
  if (createObject(&CLSID_FILE_SIGNATURE, file.Receive()) < 0 || file.Get() == nullptr) return false;
  void* object = file.Get();
  if (GetSlot<OpenSlot>(object, SLOT_OPEN)(object, path.c_str(), 0) == 0) return false;
  if ((Attribute(object, ATTRIBUTE_IMAGE_STATE) & DIGEST_STATE_MASK) == DIGEST_MISMATCH) return false;
  const std::uint32_t verdict = Attribute(object, ATTRIBUTE_VERDICT) & VERDICT_MASK;
  if (verdict < FIRST_ACCEPTED_VERDICT || verdict > LAST_ACCEPTED_VERDICT) return false;

  CObjectRef signer;
  if (GetSlot<GetSignerSlot>(object, SLOT_GET_SIGNER)(object, signer.Receive(), 0) != 0 ||
      signer.Get() == nullptr) {
    return false;
  }
  char16_t name[SIGNER_BUFFER_UNITS] = {};
  if (GetSlot<SignerTextSlot>(signer.Get(), SLOT_SIGNER_TEXT)(signer.Get(), SIGNER_TEXT_NAME, name,
                                                              SIGNER_BUFFER_UNITS) == 0) {
    return false;
  }
  name[SIGNER_BUFFER_UNITS - 1] = u'\0';  // whatever the library wrote, the text ends here
  return SignerNameEquals(name, THUNDER_SIGNER);
}

bool VerifyThunderSigner(const std::u16string& path) {
  return VerifyThunderSigner(ZiziZuraExportFuncs().CreateObjectEntry(), path);
}
