// The attendance service. Until the service layer exists this program reports what is built.
#include <cstdio>

#include "base/Registration.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"

int main() {
  vantrel::TRuntime runtime;  // first: frees the process-wide objects in order at exit
  vantrel::RegisterAll();     // every library's classes, then the registry freezes
  std::printf("%s\n",
              vantrel::StringToUtf8(
                  u"Vantrel: runtime and base library built; the service is not assembled yet.")
                  .c_str());
  return 0;
}
