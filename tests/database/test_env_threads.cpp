// Start-up of tests_database_threads as in a program (see test_env.cpp): the database library's
// engines join the start-up chain, and the shared environment runs RegisterAll() before the first
// test.
#include "database/Database.h"
#include "tests/support/Registration.h"
