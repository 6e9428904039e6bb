#include "platform/Objects.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <string_view>
#include <typeinfo>

#include "platform/RefCounted.h"
#include "platform/Rtti.h"

namespace vantrel {

const TClassInfo* TObject::ClassInfo() const { return ClassInfoOf(typeid(*this)); }

String TObject::ClassName() const {
  if (const TClassInfo* info = ClassInfo()) return info->ClassName();
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && plain) ? plain : mangled;
  std::free(plain);
  // Drop every namespace qualifier, also inside template arguments:
  // "vantrel::TquObjectList<(anonymous namespace)::TItem>" gives "TquObjectList<TItem>".
  static constexpr std::string_view kAnonymous = "(anonymous namespace)";
  std::string plainName;
  for (const char c : name) {
    plainName += c;
    if (!plainName.ends_with("::")) continue;
    plainName.resize(plainName.size() - 2);
    if (plainName.ends_with(kAnonymous)) {
      plainName.resize(plainName.size() - kAnonymous.size());
      continue;
    }
    while (!plainName.empty() &&
           (std::isalnum(static_cast<unsigned char>(plainName.back())) || plainName.back() == '_')) {
      plainName.pop_back();
    }
  }
  return Latin1ToString(plainName);
}

// ---- counted objects -----------------------------------------------------------------------------

TInterfacedObject::~TInterfacedObject() {
  if (FRefCount.load(std::memory_order_acquire) != 0) {
    // References are still alive and would dangle: nothing sound can follow.
    std::fputs("Invalid pointer operation: counted object destroyed while referenced\n", stderr);
    std::abort();
  }
}

int32_t TInterfacedObject::AddRef() noexcept {
  return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TInterfacedObject::Release() noexcept {
  const int32_t count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

void TInterfacedObject::BeforeDestruction() const {
  if (RefCount() != 0) throw EInvalidPointer(msg::SInvalidPointer);
}

}  // namespace vantrel
