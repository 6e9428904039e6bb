// Start-up as in a program: the database library's engines and the classes below join the start-up chain, and
// the shared environment (tests/support/Registration.h) runs RegisterAll() before the first test: the class
// registry is frozen while the tests run.
#include "database/Database.h"
#include "tests/support/Registration.h"
