// Start-up of the test executable as in a program: the schema's classes and filers (and those of
// the libraries below) are registered and the class registry freezes before the first test.
#include <gtest/gtest.h>

#include "schema/Schema.h"

namespace {

class TRegistrationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::RegisterAll(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistration =
    ::testing::AddGlobalTestEnvironment(new TRegistrationEnvironment);

}  // namespace
