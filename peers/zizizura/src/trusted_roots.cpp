#include "trusted_roots.h"

#include <memory>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "zizizura_trusted_root.h"  // generated: ZIZIZURA_TRUSTED_ROOTS_PEM

namespace zizizura {

X509_STORE* NewTrustedRootStore() {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> pem(
      BIO_new_mem_buf(ZIZIZURA_TRUSTED_ROOTS_PEM, -1), BIO_free);
  if (!store || !pem) return nullptr;
  int roots = 0;
  while (X509* root = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
    const int added = X509_STORE_add_cert(store.get(), root);
    X509_free(root);
    if (added != 1) return nullptr;
    ++roots;
  }
  if (roots == 0) return nullptr;
  // The purpose is checked on the leaf by hand (code signing); the S/MIME purpose that PKCS #7
  // verification assumes would refuse a code-signing certificate.
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
  return store.release();
}

}  // namespace zizizura
