/* A plug-in of the engine tests: its start records that it ran, in the environment variable
   VANTREL_TEST_PLUGIN_<its file name up to ".so">. It calls nothing of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Marker(void) {}

__attribute__((visibility("default"))) void VantrelPluginInit(void) {
  Dl_info info;
  if (dladdr((void*)&Marker, &info) == 0 || info.dli_fname == NULL) return;
  /* Loaded through /proc/self/fd/<n>: the file's name is the link's target (while the descriptor
     is open; "<path> (deleted)" once the name was replaced). */
  char target[4096] = {0};
  const char* path = info.dli_fname;
  if (strncmp(path, "/proc/self/fd/", 14) == 0) {
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n > 0) path = target;
  }
  const char* slash = strrchr(path, '/');
  const char* name = slash != NULL ? slash + 1 : path;
  char var[256] = "VANTREL_TEST_PLUGIN_";
  size_t used = strlen(var);
  size_t len = strlen(name);
  const char* so = strstr(name, ".so");
  if (so != NULL) len = (size_t)(so - name);
  if (used + len >= sizeof var) return;
  memcpy(var + used, name, len);
  var[used + len] = '\0';
  setenv(var, "1", 1);
}
