// Start-up of tests_engine_comm as in a program: the engine's classes registered, the TLS layer
// installed; the TLS files of the sender tests are removed at the end.
#include "base/quOpenSSL.h"
#include "engine/Engine.h"
#include "tests/base/tls_fixtures.h"
#include "tests/support/Registration.h"

namespace {

class CommTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::InstallOpenSSL(); }
  void TearDown() override { vantrel::testing::RemoveTlsFiles(); }
};

[[maybe_unused]] ::testing::Environment* const gCommEnvironment =
    ::testing::AddGlobalTestEnvironment(new CommTestEnvironment);

}  // namespace
