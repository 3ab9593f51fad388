// The signer object handed out by the file-signature object: the identity of the certificate
// that made the file's signature.
#pragma once

#include "authenticode_verifier.h"

namespace zizizura {

// A new object with one reference.
void* NewSignerObject(const SignerIdentity& identity);

}  // namespace zizizura
