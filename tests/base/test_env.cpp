// Start-up as in a program: the base library's classes join the start-up chain, and the shared environment
// (tests/support/Registration.h) runs RegisterAll() before the first test: the class registry
// is frozen while the tests run.
#include "base/Registration.h"
#include "tests/support/Registration.h"
