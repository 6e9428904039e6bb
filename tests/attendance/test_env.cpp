// Start-up as in a program: the protocol's and the service's classes and those below join the start-up chain,
// and the shared environment (tests/support/Registration.h) runs RegisterAll() before the first test: the
// class registry is frozen while the tests run.
#include "attendance/protocol/Protocol.h"
#include "attendance/service/Service.h"
#include "tests/support/Registration.h"
