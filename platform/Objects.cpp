#include "platform/Objects.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace vantrel {

const TClassInfo* TObject::ClassInfo() const { return nullptr; }

String TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && plain) ? plain : mangled;
  std::free(plain);
  const auto colon = name.rfind("::");
  if (colon != std::string::npos) name = name.substr(colon + 2);
  return Latin1ToString(name);
}

}  // namespace vantrel
