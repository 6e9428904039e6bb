// Start-up of tests_engine_threads as in a program (see test_env.cpp): the framework's classes and
// those below join the start-up chain, and the shared environment runs RegisterAll() before the
// first test.
#include "framework/Framework.h"
#include "tests/support/Registration.h"
