// The root of every framework object and the construction protocol.
//
// A C++ constructor cannot call overrides, so objects are made with New<T>(...): it constructs,
// then calls the virtual AfterConstruction(), where a class runs its "Created" hook and creates
// what it owns. Destroy-side work belongs in the destructor.
#pragma once

#include <memory>
#include <utility>

#include "platform/Strings.h"

namespace vantrel {

class TClassInfo;  // platform/Rtti.h

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // Runs after the most derived constructor (through New<T>).
  virtual void AfterConstruction() {}
  // The registered class record, or nullptr when the class was never registered.
  virtual const TClassInfo* ClassInfo() const;
  // The class name as the framework spells it: the registered name, else the C++ type name.
  String ClassName() const;
};

// Construct, then run the construction hook. Returns an owning pointer.
template <class T, class... Args>
std::unique_ptr<T> New(Args&&... args) {
  auto object = std::make_unique<T>(std::forward<Args>(args)...);
  object->AfterConstruction();
  return object;
}

}  // namespace vantrel
