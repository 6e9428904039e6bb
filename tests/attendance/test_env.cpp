// Start-up of the test executable as in a program: every registration (the platform's, the base
// library's, the framework's and the protocol's classes) runs once and the class registry freezes
// before the first test.
#include <gtest/gtest.h>

#include "attendance/protocol/Protocol.h"
#include "attendance/service/Service.h"

namespace {

class TRegistrationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vantrel::RegisterAll(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistration =
    ::testing::AddGlobalTestEnvironment(new TRegistrationEnvironment);

}  // namespace
