// Start-up of tests_base_net as in a program (see test_env.cpp): the base library's classes join
// the start-up chain, and the shared environment runs RegisterAll() before the first test.
#include "base/Registration.h"
#include "tests/support/Registration.h"
