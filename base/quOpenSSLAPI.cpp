#include "base/quOpenSSLAPI.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <mutex>

namespace vantrel {

namespace {
constinit std::mutex GOpenSSLInitLock;
}  // namespace

void TquOpenSSLLib::Link() { RaiseError = true; }

void TquCryptoLib::Link() { RaiseError = true; }

TquOpenSSLLib& OpenSSLLib() {
  static TquOpenSSLLib* library = new TquOpenSSLLib;  // leaked on purpose: never released
  return *library;
}

TquCryptoLib& CryptoLib() {
  static TquCryptoLib* library = new TquCryptoLib;  // leaked on purpose: never released
  return *library;
}

void InitOpenSSL(bool all) {
  // Objects of the TLS layer are made on connection threads too: the first two loads and the
  // initialisation must not race.
  std::lock_guard<std::mutex> guard(GOpenSSLInitLock);
  // Every call counts one more user on each loader; only the first initialises.
  const bool first = OpenSSLLib().Load() == lsInit;
  if (first)
    OPENSSL_init_ssl(all ? (OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS) : 0, nullptr);
  if (CryptoLib().Load() != lsInit) return;
  if (all)
    OPENSSL_init_crypto(
        OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG, nullptr);
  else
    OPENSSL_init_crypto(0, nullptr);
}

}  // namespace vantrel
