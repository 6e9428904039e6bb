// Start-up as in the tray program: the tray's classes and those below join the start-up chain,
// and the shared environment (tests/support/Registration.h) runs RegisterAll() before the first
// test.
#include "tests/support/Registration.h"
#include "tray/Tray.h"
