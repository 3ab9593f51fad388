// An RSA private key from a PEM file, and the raw private-key operation the platform's
// signatures need (PKCS #1 v1.5 block type 1 around a payload the caller chooses).
#pragma once

#include <memory>
#include <string>

#include <openssl/types.h>

#include "pe/pe_bytes.h"

class CRsaPrivateKey {
 public:
  // Null with a reason when the file holds no RSA private key.
  static std::unique_ptr<CRsaPrivateKey> Load(const std::string& path, std::string& error);

  int Bits() const;
  int ModulusBytes() const { return (Bits() + 7) / 8; }
  // 00 01 FF... 00 payload, raised to the private exponent: a block of ModulusBytes(). Empty
  // when the payload does not fit (it needs 11 bytes of room).
  Bytes SignPayload(const Bytes& payload) const;
  // The raw private-key operation on a block of ModulusBytes() (below the modulus).
  Bytes PrivateOperation(const Bytes& block) const;

 private:
  struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
  };
  explicit CRsaPrivateKey(EVP_PKEY* key) : key(key) {}
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};
