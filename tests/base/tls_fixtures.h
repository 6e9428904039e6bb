// TLS files of the loopback tests, made once per process by tests/fixtures/tls/make-certs.sh with
// the openssl tool in a temporary folder (removed by the executable's environment).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "base/quOpenSSL.h"

namespace vantrel::testing {

struct TTlsFiles {
  bool Ready = false;
  std::string Folder;
  std::string Why;
  std::string Path(const char* name) const { return Folder + "/" + name; }
};

inline TTlsFiles& TlsFiles() {
  static TTlsFiles* files = [] {
    auto* made = new TTlsFiles;  // lives for the test process
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
      made->Why = "the openssl tool is not installed (scripts/setup installs it)";
      return made;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-tls-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      made->Why = "no temporary folder";
      return made;
    }
    made->Folder = pattern;
    const std::string command =
        "sh " VANTREL_SOURCE_DIR "/tests/fixtures/tls/make-certs.sh '" + made->Folder + "'";
    made->Ready = std::system(command.c_str()) == 0;
    if (!made->Ready) made->Why = "make-certs.sh failed";
    return made;
  }();
  return *files;
}

inline void RemoveTlsFiles() {
  if (!TlsFiles().Folder.empty()) (void)std::system(("rm -rf '" + TlsFiles().Folder + "'").c_str());
}

// Client settings for one test: the test CA trusted, a short handshake limit; put back after.
class TTlsClientSettings {
 public:
  explicit TTlsClientSettings(bool trustTestCA, int32_t handshakeTimeout = 30000)
      : FSaved(OpenSSLSettings()) {
    TquOpenSSLSettings settings;
    if (trustTestCA) settings.VerifyFile = TlsFiles().Path("ca.pem");
    settings.HandshakeTimeout = handshakeTimeout;
    SetOpenSSLSettings(settings);
  }
  ~TTlsClientSettings() { SetOpenSSLSettings(FSaved); }

 private:
  TquOpenSSLSettings FSaved;
};

}  // namespace vantrel::testing

#define VANTREL_SKIP_WITHOUT_TLS_FILES() \
  if (!::vantrel::testing::TlsFiles().Ready) GTEST_SKIP() << ::vantrel::testing::TlsFiles().Why
