#include "Sha256.h"

#include "EngineError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>
#include <new>

namespace {
// The crypto library is loaded when the first hash is made, not linked: mapping it cost about a
// millisecond at every start of every command, and most commands never hash.
#define TW_STRINGIFY(x) #x
#define TW_SONAME(major) "libcrypto.so." TW_STRINGIFY(major)
constexpr const char* kCryptoLibrary = TW_SONAME(OPENSSL_VERSION_MAJOR);

struct TCrypto {
  decltype(&OPENSSL_init_crypto) InitCrypto = nullptr;
  decltype(&EVP_MD_CTX_new) NewContext = nullptr;
  decltype(&EVP_MD_CTX_free) FreeContext = nullptr;
  decltype(&EVP_MD_fetch) Fetch = nullptr;
  const EVP_MD* Sha256 = nullptr;  // fetched once: EVP_sha256() makes every hash look it up again
  decltype(&EVP_DigestInit_ex) Init = nullptr;
  decltype(&EVP_DigestUpdate) Update = nullptr;
  decltype(&EVP_DigestFinal_ex) Final = nullptr;
  QString Error;  // why it is not there; empty once loaded
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

TCrypto LoadCrypto() {
  TCrypto crypto;
  void* library = ::dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the process' life
  const bool found = library && Find(library, "OPENSSL_init_crypto", crypto.InitCrypto) &&
                     Find(library, "EVP_MD_CTX_new", crypto.NewContext) &&
                     Find(library, "EVP_MD_CTX_free", crypto.FreeContext) && Find(library, "EVP_MD_fetch", crypto.Fetch) &&
                     Find(library, "EVP_DigestInit_ex", crypto.Init) && Find(library, "EVP_DigestUpdate", crypto.Update) &&
                     Find(library, "EVP_DigestFinal_ex", crypto.Final);
  if (!found) {
    crypto.Error = QStringLiteral("Cannot load the system's crypto library %1: %2")
                       .arg(QLatin1String(kCryptoLibrary), QString::fromLocal8Bit(::dlerror()));
    return crypto;
  }
  // Without the system's OpenSSL configuration: nothing a file in /etc says changes what a hash
  // is, and no save reads that file.
  if (crypto.InitCrypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1 || !(crypto.Sha256 = crypto.Fetch(nullptr, "SHA256", nullptr)))
    crypto.Error = QStringLiteral("Cannot start the system's crypto library %1").arg(QLatin1String(kCryptoLibrary));
  return crypto;
}

const TCrypto& Crypto() {
  static const TCrypto crypto = LoadCrypto();
  if (!crypto.Error.isEmpty()) throw TEngineError(crypto.Error);
  return crypto;
}
}  // namespace

struct TSha256::TContext {
  const TCrypto& Library = Crypto();
  EVP_MD_CTX* Context = Library.NewContext();
  ~TContext() { Library.FreeContext(Context); }
};

TSha256::TSha256() : FContext(std::make_unique<TContext>()) {
  const TCrypto& crypto = FContext->Library;
  if (!FContext->Context || crypto.Init(FContext->Context, crypto.Sha256, nullptr) != 1) throw std::bad_alloc();
}

TSha256::~TSha256() = default;

void TSha256::AddData(QByteArrayView data) {
  if (!data.isEmpty()) FContext->Library.Update(FContext->Context, data.data(), size_t(data.size()));
}

QByteArray TSha256::Result() {
  QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  FContext->Library.Final(FContext->Context, reinterpret_cast<unsigned char*>(digest.data()), &length);
  digest.truncate(int(length));
  return digest;
}

QByteArray TSha256::Of(QByteArrayView data) {
  TSha256 hash;
  hash.AddData(data);
  return hash.Result();
}
