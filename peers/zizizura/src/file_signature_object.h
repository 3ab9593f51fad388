// The file-signature object: opens one file, verifies its Authenticode signature once, and
// answers the attribute and signer queries from that verdict.
#pragma once

namespace zizizura {

// A new object with one reference; nullptr when memory runs out.
void* NewFileSignatureObject();

}  // namespace zizizura
