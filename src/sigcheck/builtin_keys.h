// The public keys built into the program (a build setting: see cmake/NuvoKeys.cmake).
#pragma once

#include <cstdint>

#include "sigcheck/kv_check_certificate.h"

const RsaPublicKey1024& BuiltinTableKey();
const RsaPublicKey1024& BuiltinResourceKey();
// The trailer key table's entry for keyId; null when the table has none.
const TrailerKeyEntry* FindTrailerKey(std::uint16_t keyId);
