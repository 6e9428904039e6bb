// The OpenSSL libraries of the TLS layer (quOpenSSL).
//
// OpenSSL 3 is linked directly, so its entry points are the library's own functions; the two
// loaders remain to count the users of libssl and libcrypto, as every run-time library of the base
// does. They bind nothing, so they never fail for names the 1.1 interface had and 3 lost
// (SSL_get_peer_certificate is a macro now, CRYPTO_mem_ctrl is gone).
//
// InitOpenSSL runs OpenSSL's own initialisation once per process; every later call only counts
// one more user on each loader. It is safe from any thread.
#pragma once

#include "base/quLibraries.h"

namespace vantrel {

class TquOpenSSLLib : public TquLibrary {
 public:
  TquOpenSSLLib() : TquLibrary(u"libssl-1_1-x64") {}

 protected:
  void Link() override;
};

class TquCryptoLib : public TquLibrary {
 public:
  TquCryptoLib() : TquLibrary(u"libcrypto-1_1-x64") {}

 protected:
  void Link() override;
};

// The process-wide loaders; made on first use and never freed (a loaded library stays loaded
// until the process ends).
TquOpenSSLLib& OpenSSLLib();
TquCryptoLib& CryptoLib();

// Loads both libraries (counted) and initialises OpenSSL on the first call. Raises the library
// loader's error when a library cannot be loaded.
void InitOpenSSL(bool all = true);

}  // namespace vantrel
