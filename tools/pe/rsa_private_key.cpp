/*
 * Loads an RSA key from PEM through OpenSSL and signs with it. SignPayload builds the padded block
 * itself and passes it to PrivateOperation, which turns OpenSSL's padding off so the block is used
 * exactly as laid out. After loading, failure shows only as an empty result.
 */
#include "pe/rsa_private_key.h"

#include <cstdio>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

std::unique_ptr<CRsaPrivateKey> CRsaPrivateKey::Load(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open key file " + path;
    return nullptr;
  }
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  // EVP_PKEY_free accepts null, so one branch covers both a failed read and a key of another type.
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    error = "no RSA private key in " + path;
    return nullptr;
  }
  return std::unique_ptr<CRsaPrivateKey>(new CRsaPrivateKey(key));
}

void CRsaPrivateKey::KeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

int CRsaPrivateKey::Bits() const { return EVP_PKEY_get_bits(key.get()); }

Bytes CRsaPrivateKey::SignPayload(const Bytes& payload) const {
  const std::size_t k = static_cast<std::size_t>(ModulusBytes());
  // Three fixed bytes plus at least eight FF bytes: a 128-byte modulus takes payloads up to 117
  // bytes.
  if (payload.size() + 11 > k) return {};
  Bytes block(k, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  // With k = 512 and a 47-byte payload, the separator lands at 464 and the payload fills 465 to
  // 511.
  block[k - payload.size() - 1] = 0x00;
  std::copy(payload.begin(), payload.end(), block.end() - static_cast<std::ptrdiff_t>(payload.size()));
  return PrivateOperation(block);
}

Bytes CRsaPrivateKey::PrivateOperation(const Bytes& block) const {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key.get(), nullptr);
  Bytes out(static_cast<std::size_t>(ModulusBytes()));
  std::size_t length = out.size();
  const bool ok = context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
                  EVP_PKEY_sign(context, out.data(), &length, block.data(), block.size()) == 1;
  EVP_PKEY_CTX_free(context);
  if (!ok) return {};
  out.resize(length);
  return out;
}
