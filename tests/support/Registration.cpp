/*
 * Registers a GoogleTest global environment whose SetUp calls RegisterAll once, before the first
 * test runs.
 */
#include "tests/support/Registration.h"

#include <gtest/gtest.h>

#include "platform/Rtti.h"

namespace vantrel::test_support {
namespace {

class TRegistrationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterAll(); }
};

}  // namespace

bool InstallRegistrationEnvironment() {
  // GoogleTest owns the environment from here on.
  [[maybe_unused]] static ::testing::Environment* const environment =
      ::testing::AddGlobalTestEnvironment(new TRegistrationEnvironment);
  return true;
}

}  // namespace vantrel::test_support
