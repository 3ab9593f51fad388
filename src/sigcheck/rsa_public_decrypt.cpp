/*
 * Recovers the data that an RSA private key signed: it raises the input to the public exponent and
 * strips the block type 1 padding from the result. Both public overloads check the input length
 * for their key size and then share the Decrypt template. The output length is the buffer's
 * capacity on entry and the data length on success; on failure, output and length are left
 * unchanged.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bn.h>

#include "sigcheck/kv_check_certificate.h"

namespace {

// One deleter serves both OpenSSL types, so each early return in ModularPower frees what was
// allocated.
struct BnDeleter {
  void operator()(BIGNUM* n) const { BN_free(n); }
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using BigNumber = std::unique_ptr<BIGNUM, BnDeleter>;
using BigNumberContext = std::unique_ptr<BN_CTX, BnDeleter>;

// input^exponent mod modulus as a k-byte block; RSA_ERROR_DATA when input is not below the
// modulus (or the arithmetic fails).
int ModularPower(const std::uint8_t* input, std::uint32_t inputLength, const std::uint8_t* modulus,
                 const std::uint8_t* exponent, std::size_t fieldBytes, std::uint8_t* block,
                 std::size_t k) {
  BigNumberContext context(BN_CTX_new());
  // Modulus and exponent are read as big-endian numbers over the full key field, so shorter values
  // need leading zeros.
  BigNumber n(BN_bin2bn(modulus, static_cast<int>(fieldBytes), nullptr));
  BigNumber e(BN_bin2bn(exponent, static_cast<int>(fieldBytes), nullptr));
  BigNumber c(BN_bin2bn(input, static_cast<int>(inputLength), nullptr));
  BigNumber m(BN_new());
  if (!context || !n || !e || !c || !m || BN_is_zero(n.get())) return RSA_ERROR_DATA;
  if (BN_cmp(c.get(), n.get()) >= 0) return RSA_ERROR_DATA;
  if (BN_mod_exp(m.get(), c.get(), e.get(), n.get(), context.get()) != 1) return RSA_ERROR_DATA;
  // Padding to k bytes keeps the leading zero that UnpadBlock expects; a plain conversion would
  // drop it. A result that does not fit in k bytes fails here.
  if (BN_bn2binpad(m.get(), block, static_cast<int>(k)) < 0) return RSA_ERROR_DATA;
  return RSA_STATUS_OK;
}

// The block type 1 check: 00 01, FF bytes, 00, data.
int UnpadBlock(const std::uint8_t* block, std::size_t k, std::uint8_t* output,
               std::uint32_t& outputLength) {
  if (k < 3 || block[0] != 0x00 || block[1] != 0x01) return RSA_ERROR_DATA;
  std::size_t i = 2;
  while (i < k - 1 && block[i] == 0xFF) ++i;
  if (block[i] != 0x00) return RSA_ERROR_DATA;
  // For k = 128 and a 16-byte digest, 109 FF bytes fill indexes 2 to 110, the separator is at 111,
  // and 128 - 111 - 1 = 16.
  const std::size_t dataLength = k - i - 1;
  if (dataLength > outputLength) return RSA_ERROR_LENGTH;
  // The 11 bytes are 00 01, the separator and at least eight FF bytes; shorter padding is refused.
  if (dataLength + 11 > k) return RSA_ERROR_DATA;
  std::memcpy(output, block + i + 1, dataLength);
  outputLength = static_cast<std::uint32_t>(dataLength);
  return RSA_STATUS_OK;
}

template <std::size_t N>
int Decrypt(std::uint8_t* output, std::uint32_t& outputLength, const std::uint8_t* input,
            std::uint32_t inputLength, const RsaPublicKey<N>& key) {
  // Rounds the bit count up to whole bytes: 1024 and 1017 bits both give 128. The limit N keeps k
  // within the stack block.
  const std::size_t k = (static_cast<std::size_t>(key.bits) + 7) / 8;
  if (k == 0 || k > N) return RSA_ERROR_LENGTH;
  std::uint8_t block[N];
  const int status = ModularPower(input, inputLength, key.modulus, key.exponent, N, block, k);
  if (status != RSA_STATUS_OK) return status;
  return UnpadBlock(block, k, output, outputLength);
}

}  // namespace

int RsaPublicDecrypt(std::uint8_t* output, std::uint32_t& outputLength, const std::uint8_t* input,
                     std::uint32_t inputLength, const RsaPublicKey1024& key) {
  const std::size_t k = (static_cast<std::size_t>(key.bits) + 7) / 8;
  // A shorter input is accepted, since it is read as a number and missing leading bytes count as
  // zero.
  if (inputLength > k) return RSA_ERROR_LENGTH;
  return Decrypt(output, outputLength, input, inputLength, key);
}

int RsaPublicDecrypt(std::uint8_t* output, std::uint32_t& outputLength, const std::uint8_t* input,
                     std::uint32_t inputLength, const RsaPublicKey4096& key) {
  const std::size_t k = (static_cast<std::size_t>(key.bits) + 7) / 8;
  // Unlike the 1024-bit overload, this one takes only full 512-byte input and refuses keys that
  // need fewer bytes.
  if (k < 512 || inputLength != 512) return RSA_ERROR_LENGTH;
  return Decrypt(output, outputLength, input, inputLength, key);
}
