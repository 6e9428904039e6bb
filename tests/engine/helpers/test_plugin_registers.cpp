// A plug-in of the engine tests that uses the program: it is linked against nothing of ours and
// finds the framework's symbols in the executable that loads it. Its start registers the class
// TPluginGreeter; loaded under a file name that begins with "raise", its start raises instead.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/RttiBuilder.h"

namespace {

class TPluginGreeter : public vantrel::TObject {};

bool NamedRaise() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&NamedRaise), &info) == 0 || info.dli_fname == nullptr) return false;
  // Loaded through /proc/self/fd/<n> the name is the descriptor's: ask the link itself.
  char target[4096] = {};
  const char* name = info.dli_fname;
  if (std::strncmp(name, "/proc/self/fd/", 14) == 0) {
    const ssize_t n = ::readlink(name, target, sizeof target - 1);
    if (n > 0) name = target;
  }
  const char* slash = std::strrchr(name, '/');
  return std::strncmp(slash != nullptr ? slash + 1 : name, "raise", 5) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void VantrelPluginInit() {
  if (NamedRaise()) throw vantrel::Exception(u"the plug-in refuses to start");
  vantrel::RegisterClass<TPluginGreeter>(u"TPluginGreeter");
}
