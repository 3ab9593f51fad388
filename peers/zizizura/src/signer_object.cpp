/*
 * Holds a copy of a signer's identity and hands out its texts through a reference-counted slot
 * table. It keeps no link to the file-signature object that created it, and the identity does not
 * change after construction, so GetText only reads.
 */
#include "signer_object.h"

#include <algorithm>
#include <new>

#include "com_object.h"

namespace zizizura {
namespace {

struct CSignerObject {
  ComObjectHeader header;
  SignerIdentity identity;
};

CSignerObject* Self(void* object) { return static_cast<CSignerObject*>(object); }

// Offers no other interface, not even itself, so the reference count is left alone.
HRESULT QueryInterface(void*, const Guid*, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t AddRef(void* object) { return ++Self(object)->header.references; }

std::uint32_t Release(void* object) {
  const std::uint32_t left = --Self(object)->header.references;
  if (left == 0) delete Self(object);
  return left;
}

// Copies text attribute `attribute` with its terminating zero; 0 when there is no such
// attribute, it is empty, or it does not fit in `units`.
int GetText(void* object, std::uint32_t attribute, char16_t* buffer, std::uint32_t units) {
  if (buffer == nullptr || units == 0) return 0;
  const SignerIdentity& identity = Self(object)->identity;
  const std::u16string* text = nullptr;
  switch (attribute) {
    case SIGNER_COMMON_NAME: text = &identity.commonName; break;
    case SIGNER_ISSUER: text = &identity.issuer; break;
    case SIGNER_ORGANIZATION: text = &identity.organization; break;
    default: return 0;
  }
  // units counts the terminating zero, so a text of 4 units needs a buffer of at least 5. A text
  // that is too long is not cut, and the buffer stays untouched.
  if (text->empty() || text->size() >= units) return 0;
  std::copy(text->begin(), text->end(), buffer);
  buffer[text->size()] = u'\0';
  return 1;
}

// Callers reach these by position, so the order is part of the interface; the unimplemented
// entries keep GetText at index 6.
const Slot SLOTS[SIGNER_SLOTS] = {
    reinterpret_cast<Slot>(&QueryInterface),
    reinterpret_cast<Slot>(&AddRef),
    reinterpret_cast<Slot>(&Release),
    reinterpret_cast<Slot>(&NotImplementedSlot),
    reinterpret_cast<Slot>(&NotImplementedSlot),
    reinterpret_cast<Slot>(&NotImplementedSlot),
    reinterpret_cast<Slot>(&GetText),
};

}  // namespace

void* NewSignerObject(const SignerIdentity& identity) {
  // nothrow covers only the object's own allocation. Copying the identity's strings can still
  // throw, which GetSigner catches.
  auto* object = new (std::nothrow) CSignerObject{{SLOTS}, identity};
  return object;
}

}  // namespace zizizura
