#include "Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace {
// Without the system's OpenSSL configuration: nothing a file in /etc says changes what a hash is,
// and no save reads that file.
const bool gInitialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}  // namespace

struct TSha256::TContext {
  EVP_MD_CTX* Context = gInitialised ? EVP_MD_CTX_new() : nullptr;
  ~TContext() { EVP_MD_CTX_free(Context); }
};

TSha256::TSha256() : FContext(std::make_unique<TContext>()) {
  if (!FContext->Context || EVP_DigestInit_ex(FContext->Context, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

TSha256::~TSha256() = default;

void TSha256::AddData(QByteArrayView data) {
  if (!data.isEmpty()) EVP_DigestUpdate(FContext->Context, data.data(), size_t(data.size()));
}

QByteArray TSha256::Result() {
  QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  EVP_DigestFinal_ex(FContext->Context, reinterpret_cast<unsigned char*>(digest.data()), &length);
  digest.truncate(int(length));
  return digest;
}

QByteArray TSha256::Of(QByteArrayView data) {
  TSha256 hash;
  hash.AddData(data);
  return hash.Result();
}
