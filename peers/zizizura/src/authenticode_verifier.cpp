// Authenticode, as Windows checks it: the signature is a PKCS #7 SignedData whose content is a
// SpcIndirectDataContent {SpcAttributeTypeAndOptionalValue, DigestInfo}; the DigestInfo holds
// the image digest, and the signature covers the content's DER value without its outer tag and
// length.
#include "authenticode_verifier.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/utf_codec.h"

#include "image_digest.h"
#include "image_file.h"
#include "pe_signature_layout.h"
#include "trusted_roots.h"
#include "zizizura/zizizura_abi.h"

namespace zizizura {
namespace {

constexpr char SPC_INDIRECT_DATA_OID[] = "1.3.6.1.4.1.311.2.1.4";

// The free function is part of the type, so the deleter holds no state and each pointer alias
// below is bound to the one matching OpenSSL call.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG, X509_SIG_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using MdPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD, EVP_MD_free>>;
// OPENSSL_free is a macro and cannot be a template argument, hence this function.
void FreeOpensslText(unsigned char* text) { OPENSSL_free(text); }
using OpensslTextPtr = std::unique_ptr<unsigned char, Deleter<unsigned char, FreeOpensslText>>;

void FreeTypeStack(STACK_OF(ASN1_TYPE)* stack) { sk_ASN1_TYPE_pop_free(stack, ASN1_TYPE_free); }
using TypeStackPtr = std::unique_ptr<STACK_OF(ASN1_TYPE), Deleter<STACK_OF(ASN1_TYPE), FreeTypeStack>>;
void FreeCertStack(STACK_OF(X509)* stack) { sk_X509_free(stack); }  // the certificates are p7's
using SignerStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;

// What ParseSignedContent takes from the PKCS #7 blob. The digest is a copy, but value points into
// p7, so p7 must outlive this object; md is one of OpenSSL's static digests and is not freed.
struct SignedContent {
  const EVP_MD* md = nullptr;
  std::uint32_t algorithm = 0;
  std::vector<std::uint8_t> digest;
  const unsigned char* value = nullptr;  // the content's DER value, inside p7
  long valueLength = 0;
};

// Maps the algorithm to both OpenSSL's digest and the number reported in the verdict. Any other
// one, MD5 for example, is refused, and the file ends up as malformed.
bool ParseDigestAlgorithm(const X509_ALGOR* algorithm, SignedContent& content) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  switch (OBJ_obj2nid(object)) {
    case NID_sha1: content.md = EVP_sha1(); content.algorithm = DIGEST_ALGORITHM_SHA1; return true;
    case NID_sha256: content.md = EVP_sha256(); content.algorithm = DIGEST_ALGORITHM_SHA256; return true;
    case NID_sha384: content.md = EVP_sha384(); content.algorithm = DIGEST_ALGORITHM_SHA384; return true;
    case NID_sha512: content.md = EVP_sha512(); content.algorithm = DIGEST_ALGORITHM_SHA512; return true;
    default: return false;
  }
}

// Walks from the SignedData to its content, checks the content's type and shape, then takes out
// the image digest and the byte range the signature covers. False for any deviation; the caller
// clears OpenSSL's error queue.
bool ParseSignedContent(PKCS7* p7, SignedContent& out) {
  if (!PKCS7_type_is_signed(p7) || p7->d.sign == nullptr || p7->d.sign->contents == nullptr) {
    return false;
  }
  PKCS7* inner = p7->d.sign->contents;
  ObjectPtr spcOid(OBJ_txt2obj(SPC_INDIRECT_DATA_OID, 1));
  // The type has to be settled before d.other is read, because d is a union whose valid member
  // depends on it.
  if (!spcOid || inner->type == nullptr || OBJ_cmp(inner->type, spcOid.get()) != 0) return false;
  const ASN1_TYPE* other = inner->d.other;
  if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr) {
    return false;
  }
  const unsigned char* der = other->value.sequence->data;
  const long derLength = other->value.sequence->length;

  // The signed bytes: the sequence's value, without its tag and length.
  const unsigned char* value = der;
  long valueLength = 0;
  int tag = 0;
  int tagClass = 0;
  // ASN1_get_object moves value past the header and sets bit 0x80 on error. For the bytes 30 03 02
  // 01 05, value becomes der + 2 and valueLength 3, which ends exactly at der + 5; a sequence that
  // ends anywhere else is refused.
  if ((ASN1_get_object(&value, &valueLength, &tag, &tagClass, derLength) & 0x80) != 0 ||
      tag != V_ASN1_SEQUENCE || value + valueLength != der + derLength) {
    return false;
  }

  const unsigned char* cursor = der;
  TypeStackPtr elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, derLength));
  if (!elements || sk_ASN1_TYPE_num(elements.get()) != 2) return false;
  // Element 0, the type attribute, is not examined. An ASN1_TYPE sequence keeps its own tag and
  // length, so element 1 can be decoded again as it stands.
  const ASN1_TYPE* digestInfo = sk_ASN1_TYPE_value(elements.get(), 1);
  if (digestInfo->type != V_ASN1_SEQUENCE) return false;
  cursor = digestInfo->value.sequence->data;
  // X509_SIG has the same ASN.1 form as DigestInfo, an algorithm followed by an octet string.
  SigPtr sig(d2i_X509_SIG(nullptr, &cursor, digestInfo->value.sequence->length));
  if (!sig) return false;
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(sig.get(), &algorithm, &digest);
  if (!ParseDigestAlgorithm(algorithm, out)) return false;
  // Copied because sig is freed on return.
  out.digest.assign(ASN1_STRING_get0_data(digest),
                    ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));
  out.value = value;
  out.valueLength = valueLength;
  return true;
}

std::u16string NameEntry(const X509_NAME* name, int nid) {
  // Searching from -1 finds the first entry of this kind; a name that lacks it gives an empty
  // string.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  const OpensslTextPtr owned(utf8);
  // A failed conversion returns a negative length, which must be caught before the cast to size_t.
  if (length < 0 || !owned) return {};
  return utf::Utf8ToUtf16(std::string_view(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length)));
}

SignerIdentity IdentityOf(X509* certificate) {
  SignerIdentity identity;
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  identity.commonName = NameEntry(subject, NID_commonName);
  identity.organization = NameEntry(subject, NID_organizationName);
  identity.issuer = NameEntry(issuer, NID_organizationName);
  // A certificate whose issuer names no organisation still gets a readable issuer this way.
  if (identity.issuer.empty()) identity.issuer = NameEntry(issuer, NID_commonName);
  return identity;
}

// The way PKCS7_verify looks a digest up: by fetching, else from the built-in table.
bool CanFetchDigest(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(object);
  // NID_undef has a short name of its own in OpenSSL, so an unknown algorithm is sorted out here
  // rather than looked up under that name.
  const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
  if (name == nullptr) return false;
  const MdPtr fetched(EVP_MD_fetch(nullptr, name, nullptr));
  // A failed fetch queues errors even when the table lookup then succeeds.
  ERR_clear_error();
  return fetched || EVP_get_digestbyname(name) != nullptr;
}

// OpenSSL 3.0's PKCS7_verify loses a digest BIO for every digest of the SignedData that it
// cannot look up; such a signature never verifies, so it is refused before the call.
bool NamesOnlyKnownDigests(PKCS7* p7) {
  // Reads d.sign unchecked, so it must come after ParseSignedContent has accepted p7.
  const STACK_OF(X509_ALGOR)* algorithms = p7->d.sign->md_algs;
  for (int i = 0; i < sk_X509_ALGOR_num(algorithms); ++i) {
    if (!CanFetchDigest(sk_X509_ALGOR_value(algorithms, i))) return false;
  }
  // Each signer names its digest separately from the list above, so both places have to be
  // checked.
  STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7);
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i) {
    X509_ALGOR* digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(signerInfos, i), nullptr, &digest, nullptr);
    if (digest == nullptr || !CanFetchDigest(digest)) return false;
  }
  return true;
}

bool VerifyPkcs7(PKCS7* p7, const SignedContent& content, X509_STORE* store, int flags) {
  // The memory BIO reads the bytes in place, without a copy. They are handed over explicitly
  // because the signature covers the value without its header; PKCS7_BINARY keeps OpenSSL from
  // translating them as text.
  BioPtr data(BIO_new_mem_buf(content.value, static_cast<int>(content.valueLength)));
  if (!data) return false;
  const bool verified = PKCS7_verify(p7, nullptr, store, data.get(), nullptr, flags | PKCS7_BINARY) == 1;
  ERR_clear_error();  // leave the caller's thread without our failures queued
  return verified;
}

// A certificate without an extended key usage extension is not restricted and passes; one that has
// it must list code signing, so a certificate for TLS servers only is refused.
bool IsCodeSigningCertificate(X509* certificate) {
  if ((X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0) return true;
  return (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
}

// The verdict for a file whose certificate table holds a PKCS #7 entry.
void VerifySignedImage(CImageFile& file, const PeSignatureLayout& layout,
                       const std::vector<std::uint8_t>& entry, FileVerdict& result) {
  // The verdict for each early return below that sets no other: an unreadable blob, nonzero
  // padding, a signer count other than one, or an image that could not be hashed.
  result.verdict = VERDICT_MALFORMED;
  const unsigned char* cursor = entry.data();
  // Decoding moves cursor to the first byte after the blob, where the padding check starts: a
  // 996-byte blob in a 1000-byte entry leaves four bytes to test.
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(entry.size())));
  SignedContent content;
  if (!p7 || !ParseSignedContent(p7.get(), content)) {
    ERR_clear_error();
    return;
  }
  // What the entry holds after the DER blob is padding, covered by neither the digest nor the
  // signature: it must be zero, as Windows' strict certificate-padding check has it, so that
  // a signed file cannot carry bytes that change without the signature noticing.
  if (!std::all_of(cursor, entry.data() + entry.size(), [](std::uint8_t byte) { return byte == 0; })) {
    return;
  }
  // The stack borrows its certificates from p7; declared after it, it is destroyed first.
  SignerStackPtr signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) {
    ERR_clear_error();
    return;
  }
  X509* leaf = sk_X509_value(signers.get(), 0);
  // Filled in before anything is verified, so the identity is also reported for a bad or untrusted
  // signature. Only the verdict tells whether the name can be relied on.
  result.hasSigner = true;
  result.signer = IdentityOf(leaf);

  ImageDigest computed;
  if (!ComputeImageDigest(file, layout, content.md, computed)) return;
  // Reported for information; the checksum has no influence on the verdict.
  if (computed.checksum == layout.storedChecksum) result.imageState |= IMAGE_CHECKSUM_VALID;
  const bool digestMatches = computed.digest == content.digest;
  // A match adds 2 << 12, so a signed PE image with a correct checksum has the state 0x2007.
  result.imageState |= (digestMatches ? DIGEST_STATE_MATCH : DIGEST_STATE_MISMATCH) << DIGEST_STATE_SHIFT;
  // SHA-256 gives 2 << 8, making the verdict 0x202 when trusted and 0x20B on a digest mismatch;
  // readers mask with VERDICT_MASK.
  const std::uint32_t algorithmBits = content.algorithm << DIGEST_ALGORITHM_SHIFT;

  // Compared separately because the signature covers only the digest stored in the blob: after a
  // change to the image the PKCS #7 signature alone would still verify.
  if (!digestMatches) {
    result.verdict = VERDICT_DIGEST_MISMATCH | algorithmBits;
    return;
  }
  // This pass leaves out the certificate chain, so that a broken signature can be told from a
  // sound one whose signer is unknown. No store is needed for it.
  if (!NamesOnlyKnownDigests(p7.get()) || !VerifyPkcs7(p7.get(), content, nullptr, PKCS7_NOVERIFY)) {
    result.verdict = VERDICT_BAD_SIGNATURE | algorithmBits;
    return;
  }
  StorePtr store(NewTrustedRootStore());
  // The second pass repeats the check with the chain included. A store that could not be made also
  // counts as untrusted, so a failure here does not lead to acceptance.
  if (!store || !VerifyPkcs7(p7.get(), content, store.get(), 0) || !IsCodeSigningCertificate(leaf)) {
    result.verdict = VERDICT_UNTRUSTED | algorithmBits;
    return;
  }
  result.verdict = VERDICT_TRUSTED | algorithmBits;
}

}  // namespace

// False only when the file cannot be opened. True means a verdict was reached, not that the
// signature is good; the caller has to read result.verdict.
bool VerifyFileSignature(const std::u16string& path, FileVerdict& result) {
  result = FileVerdict{};
  CImageFile file;
  if (!file.Open(path)) return false;
  PeSignatureLayout layout;
  if (!ReadPeSignatureLayout(file, layout)) {
    result.verdict = VERDICT_MALFORMED;
    return true;
  }
  // Set before the lookup, so unsigned and malformed files report their structure too;
  // VerifySignedImage only adds bits to it.
  result.imageState = IMAGE_IS_PE | (layout.certTableOffset != 0 ? IMAGE_HAS_CERTIFICATES : 0);
  std::vector<std::uint8_t> entry;
  switch (ReadPkcs7Entry(file, layout, entry)) {
    case CertificateLookup::NONE:
      result.verdict = VERDICT_UNSIGNED;
      break;
    case CertificateLookup::MALFORMED:
      result.verdict = VERDICT_MALFORMED;
      break;
    case CertificateLookup::FOUND:
      VerifySignedImage(file, layout, entry, result);
      break;
  }
  return true;
}

}  // namespace zizizura
