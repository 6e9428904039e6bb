// The attendance service. Until the service layer exists this program reports what is built.
#include <cstdio>

#include "platform/Strings.h"

int main() {
  std::printf("%s\n", vantrel::StringToUtf8(u"Vantrel: platform runtime built; the service is not assembled yet.").c_str());
  return 0;
}
