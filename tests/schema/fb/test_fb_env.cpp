// Start-up as in a program: the schema library (with the Firebird builder) joins the start-up
// chain, and the shared environment runs RegisterAll() before the first test.
#include "schema/Schema.h"
#include "tests/support/Registration.h"
