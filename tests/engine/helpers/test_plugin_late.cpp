// A plug-in of the engine tests that includes a registration header the program does not: its
// static initialiser joins the start-up chain after it ran. The loader must refuse it with a clear
// log line, and its entry point must not run.
#include <cstdlib>

#include "plugin_registration.h"

extern "C" __attribute__((visibility("default"))) void VantrelPluginInit() {
  ::setenv("VANTREL_TEST_PLUGIN_late", "1", 1);
}
