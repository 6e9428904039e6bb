// Start-up as in a program: the test files' fixture classes join the start-up chain, and the shared
// environment (tests/support/Registration.h) runs RegisterAll() before the first test: the class registry is
// frozen while the tests run.
#include "platform/Rtti.h"
#include "tests/support/Registration.h"
