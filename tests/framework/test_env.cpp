// Start-up as in a program: the framework's classes, those below and the test files' fixtures join the
// start-up chain, and the shared environment (tests/support/Registration.h) runs RegisterAll() before the
// first test: the class registry is frozen while the tests run.
#include "framework/Framework.h"
#include "tests/support/Registration.h"
