// Whether a file carries the Thunder vendor's code-signing identity, as the base library's
// file-signature object reads it.
#pragma once

#include <string>

#include "thunder_module/zizizura_abi_view.h"

// With the process's base library.
bool VerifyThunderSigner(const std::u16string& path);
// With a given "CreateObject" entry (none: false).
bool VerifyThunderSigner(zizizura_view::CreateObjectFunction createObject, const std::u16string& path);

// Equal without regard to case; only the ASCII letters fold, as the accepted signer is ASCII.
bool SignerNameEquals(std::u16string_view text, std::u16string_view expected);
