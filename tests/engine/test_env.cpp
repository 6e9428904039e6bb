// Start-up as in a program: the engine's classes and those below join the start-up chain, and the shared
// environment (tests/support/Registration.h) runs RegisterAll() before the first test: the class registry is
// frozen while the tests run.
#include "engine/Engine.h"
#include "tests/support/Registration.h"
