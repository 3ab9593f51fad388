/*
 * Builds the program's public keys at compile time from configured constants and hands out access
 * to them. The table and resource keys stand alone, while trailer keys sit in a table searched by
 * id. All have static storage, so returned references and pointers stay valid for the whole run.
 */
#include "sigcheck/builtin_keys.h"

#include "nuvo_builtin_keys.h"

namespace {

// N is deduced from both arrays, so a modulus and exponent of different lengths do not compile.
template <std::size_t N>
constexpr RsaPublicKey<N> MakeKey(std::uint16_t bits, const std::uint8_t (&modulus)[N],
                                  const std::uint8_t (&exponent)[N]) {
  RsaPublicKey<N> key{};
  key.bits = bits;
  for (std::size_t i = 0; i < N; ++i) {
    key.modulus[i] = modulus[i];
    key.exponent[i] = exponent[i];
  }
  return key;
}

constexpr RsaPublicKey1024 TABLE_KEY =
    MakeKey(NUVO_TABLE_KEY_BITS, NUVO_TABLE_KEY_MODULUS, NUVO_TABLE_KEY_EXPONENT);
constexpr RsaPublicKey1024 RESOURCE_KEY =
    MakeKey(NUVO_RESOURCE_KEY_BITS, NUVO_RESOURCE_KEY_MODULUS, NUVO_RESOURCE_KEY_EXPONENT);
constexpr TrailerKeyEntry TRAILER_KEYS[] = {
    {1, MakeKey(NUVO_TRAILER_KEY_BITS, NUVO_TRAILER_KEY_MODULUS, NUVO_TRAILER_KEY_EXPONENT), 1026},
};

}  // namespace

const RsaPublicKey1024& BuiltinTableKey() { return TABLE_KEY; }

const RsaPublicKey1024& BuiltinResourceKey() { return RESOURCE_KEY; }

const TrailerKeyEntry* FindTrailerKey(std::uint16_t keyId) {
  for (const TrailerKeyEntry& entry : TRAILER_KEYS) {
    if (entry.keyId == keyId) return &entry;
  }
  return nullptr;
}
