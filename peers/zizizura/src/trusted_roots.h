// The roots that a signer's chain must reach: the build's trusted code-signing root(s).
#pragma once

#include <openssl/x509_vfy.h>

namespace zizizura {

// A new store holding the trusted roots, or nullptr when they cannot be read. The caller frees it.
X509_STORE* NewTrustedRootStore();

}  // namespace zizizura
