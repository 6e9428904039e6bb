// Start-up of a test executable as in a program: a GoogleTest environment runs RegisterAll()
// (platform/Rtti.h) before the first test, so the class registry is frozen while the tests run.
//
// A folder's test_env.cpp includes the registration header of its library (which adds the
// library's classes to the start-up chain) and this header (which installs the environment, once
// per executable). Test files add their own fixture classes with AddRegistration at start-up.
#pragma once

namespace vantrel::test_support {

// Installs the environment; a later call does nothing. Answers true, so that a static can hold it.
bool InstallRegistrationEnvironment();

namespace detail {
inline const bool kRegistrationEnvironment = InstallRegistrationEnvironment();
}  // namespace detail

}  // namespace vantrel::test_support
