/* A plug-in of the engine tests: its start records that it ran, in the environment variable
   VANTREL_TEST_PLUGIN_<its file name without ".so">. It calls nothing of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static void Marker(void) {}

__attribute__((visibility("default"))) void VantrelPluginInit(void) {
  Dl_info info;
  if (dladdr((void*)&Marker, &info) == 0 || info.dli_fname == NULL) return;
  const char* slash = strrchr(info.dli_fname, '/');
  const char* name = slash != NULL ? slash + 1 : info.dli_fname;
  char var[256] = "VANTREL_TEST_PLUGIN_";
  size_t used = strlen(var);
  size_t len = strlen(name);
  if (len > 3 && strcmp(name + len - 3, ".so") == 0) len -= 3;
  if (used + len >= sizeof var) return;
  memcpy(var + used, name, len);
  var[used + len] = '\0';
  setenv(var, "1", 1);
}
