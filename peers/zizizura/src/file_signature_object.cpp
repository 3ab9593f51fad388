/*
 * Exposes signature verification through a reference-counted object that callers drive by slot
 * number. Open runs the whole verification and stores the verdict; GetAttribute and GetSigner then
 * answer from it without touching the file again. Objects share one constant slot table, and
 * exceptions from verification or from creating a signer are turned into failure results. Nothing
 * locks the stored verdict, so Open must not run alongside another call on the same object.
 */
#include "file_signature_object.h"

#include <algorithm>
#include <exception>
#include <new>

#include "authenticode_verifier.h"
#include "com_object.h"
#include "signer_object.h"

namespace zizizura {
namespace {

struct CFileSignatureObject {
  ComObjectHeader header;
  bool open = false;
  FileVerdict verdict;
};

CFileSignatureObject* Self(void* object) { return static_cast<CFileSignatureObject*>(object); }

bool SameGuid(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::equal(a.data4, a.data4 + 8, b.data4);
}

// Answers to the object's own class id only. Success adds a reference that the caller must
// release.
HRESULT QueryInterface(void* object, const Guid* id, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (id == nullptr || !SameGuid(*id, CLSID_FILE_SIGNATURE)) return E_NOINTERFACE;
  ++Self(object)->header.references;
  *out = object;
  return S_OK;
}

std::uint32_t AddRef(void* object) { return ++Self(object)->header.references; }

std::uint32_t Release(void* object) {
  // The result of the decrement is kept because the object may be gone by the time it is returned.
  const std::uint32_t left = --Self(object)->header.references;
  if (left == 0) delete Self(object);
  return left;
}

// Opens and verifies path; nonzero when the file could be opened and read. A new open replaces
// what the object knew about an earlier file.
int Open(void* object, const char16_t* path, std::uint32_t) {
  CFileSignatureObject* self = Self(object);
  // Cleared before the path is looked at, so a failed Open also drops the earlier file's verdict.
  self->open = false;
  self->verdict = FileVerdict{};
  if (path == nullptr) return 0;
  try {
    self->open = VerifyFileSignature(path, self->verdict);
  } catch (const std::exception&) {  // out of memory: nothing crosses the library boundary
    self->verdict = FileVerdict{};
  }
  return self->open ? 1 : 0;
}

// Does not require a successful Open: before one, both attributes read as 0 with S_OK.
HRESULT GetAttribute(void* object, std::uint32_t attribute, std::uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  const CFileSignatureObject* self = Self(object);
  switch (attribute) {
    case ATTRIBUTE_VERDICT: *value = self->verdict.verdict; return S_OK;
    case ATTRIBUTE_IMAGE_STATE: *value = self->verdict.imageState; return S_OK;
    default: *value = 0; return E_INVALIDARG;
  }
}

// The signer object holds its own copy of the identity, so it stays valid after another Open or
// the release of this object. Its one reference passes to the caller.
HRESULT GetSigner(void* object, void** signer, std::uint32_t) {
  if (signer == nullptr) return E_POINTER;
  *signer = nullptr;
  const CFileSignatureObject* self = Self(object);
  if (!self->open || !self->verdict.hasSigner) return E_FAIL;
  try {
    *signer = NewSignerObject(self->verdict.signer);
  } catch (const std::exception&) {
    *signer = nullptr;
  }
  return *signer != nullptr ? S_OK : E_FAIL;
}

struct SlotTable {
  Slot slots[FILE_SIGNATURE_SLOTS];
  SlotTable() {
    // Each slot is filled first, so a number not assigned below returns E_NOTIMPL instead of
    // calling through a null pointer.
    for (Slot& slot : slots) slot = reinterpret_cast<Slot>(&NotImplementedSlot);
    slots[SLOT_QUERY_INTERFACE] = reinterpret_cast<Slot>(&QueryInterface);
    slots[SLOT_ADD_REF] = reinterpret_cast<Slot>(&AddRef);
    slots[SLOT_RELEASE] = reinterpret_cast<Slot>(&Release);
    slots[SLOT_OPEN] = reinterpret_cast<Slot>(&Open);
    slots[SLOT_GET_ATTRIBUTE] = reinterpret_cast<Slot>(&GetAttribute);
    slots[SLOT_GET_SIGNER] = reinterpret_cast<Slot>(&GetSigner);
  }
};

const SlotTable TABLE;

}  // namespace

HRESULT NotImplementedSlot(void*) { return E_NOTIMPL; }

void* NewFileSignatureObject() {
  return new (std::nothrow) CFileSignatureObject{{TABLE.slots}, false, {}};
}

}  // namespace zizizura
