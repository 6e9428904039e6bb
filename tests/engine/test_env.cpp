// Start-up of the test executable as in a program: every registration runs once and the class
// registry freezes before the first test.
#include <gtest/gtest.h>

#include "framework/Framework.h"

namespace {

class TRegistrationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::RegisterAll(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistration =
    ::testing::AddGlobalTestEnvironment(new TRegistrationEnvironment);

}  // namespace
