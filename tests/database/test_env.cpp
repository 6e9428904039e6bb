// Start-up of the test executable as in a program: every registration (the platform's, the base
// library's, the framework's and the database library's engines) runs once before the first test.
#include <gtest/gtest.h>

#include "database/Database.h"

namespace {

class TRegistrationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::RegisterAll(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistration =
    ::testing::AddGlobalTestEnvironment(new TRegistrationEnvironment);

}  // namespace
