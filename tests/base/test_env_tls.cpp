// Start-up of tests_base_tls as in a program (see test_env.cpp), with the TLS layer installed as
// a program installs it; the TLS files of the tests are removed at the end.
#include "base/Registration.h"
#include "base/quOpenSSL.h"
#include "tests/support/Registration.h"
#include "tls_fixtures.h"

namespace {

class TlsTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::InstallOpenSSL(); }
  void TearDown() override { vantrel::testing::RemoveTlsFiles(); }
};

[[maybe_unused]] ::testing::Environment* const gTlsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TlsTestEnvironment);

}  // namespace
