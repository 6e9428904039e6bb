// The root of every framework object and its construction and destruction protocol.
//
// Construction: a C++ constructor cannot call overrides, so objects are made with New<T>(...): it
// constructs, then calls the virtual AfterConstruction(), where a class runs its "Created" hook and
// creates what it owns.
//
// Destruction is symmetric: the virtual BeforeDestruction() runs once while the object is still
// whole (overrides dispatch to the most derived class), then the destructors run. Teardown that
// needs overrides (clearing with notifications, stopping a thread or a server, closing a stream)
// lives in BeforeDestruction, so a subclass never repeats it in its own destructor. An override
// calls the inherited BeforeDestruction last and must not raise (it is noexcept, like a destructor).
//
// Who runs BeforeDestruction:
// - Owned<T>, the owning pointer New<T> returns: its deleter runs BeforeDestruction, then deletes.
//   Owning containers hold their objects as Owned<T> or free them through the same deleter.
// - Scoped<T>, for an object on the stack, a member or a static: constructs like New (with
//   AfterConstruction) and runs BeforeDestruction when its scope ends. `Scoped<TStringList> list;`
//   is used like a TStringList.
// Nothing else frees a TObject: no naked delete, and a `.release()` of an Owned<T> carries a
// comment naming the new owner.
//
// Debug builds and the sanitizer trees (VANTREL_CHECK_TEARDOWN) check the protocol: ~TObject of an
// object whose BeforeDestruction never ran writes "Object destroyed without BeforeDestruction" and
// the stack to standard error and aborts. Objects whose construction raised are not reported.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/Strings.h"

namespace vantrel {

class TClassInfo;  // platform/Rtti.h
class TObject;

namespace detail {
// Runs BeforeDestruction once (later calls do nothing).
inline void BeginDestruction(TObject& object) noexcept;

// What weak references (platform/Components.h) share with their object: Alive turns false when
// the object's destruction begins. Made on first use, kept in a process-wide table.
struct TWeakAnchor {
  bool Alive = true;
};
std::shared_ptr<TWeakAnchor> WeakAnchorOf(TObject& object);
void DropWeakAnchor(TObject& object) noexcept;
}  // namespace detail

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // Runs after the most derived constructor (through New<T> or Scoped<T>).
  virtual void AfterConstruction() {}
  // Runs once before the destructors, while the object is whole (through Owned<T> or Scoped<T>).
  virtual void BeforeDestruction() noexcept {}
  // True once BeforeDestruction has begun.
  bool Destroying() const noexcept { return FDestroying; }

  // The registered class record, or nullptr when the class was never registered.
  virtual const TClassInfo* ClassInfo() const;
  // The class name as the framework spells it: the registered name, else the C++ type name.
  String ClassName() const;
  // The C++ type the framework knows the object by (for Scoped<T>: T).
  virtual const std::type_info& ClassType() const noexcept { return typeid(*this); }

 private:
  friend void detail::BeginDestruction(TObject& object) noexcept;
  friend std::shared_ptr<detail::TWeakAnchor> detail::WeakAnchorOf(TObject& object);
  friend void detail::DropWeakAnchor(TObject& object) noexcept;
  bool FDestroying = false;
  bool FWeakAnchored = false;  // weak references to it exist (or did)
};

inline void detail::BeginDestruction(TObject& object) noexcept {
  if (object.FDestroying) return;
  object.FDestroying = true;
  if (object.FWeakAnchored) DropWeakAnchor(object);  // weak references answer nullptr from here
  object.BeforeDestruction();
}

// True when this build checks the destruction protocol (debug builds, sanitizer trees).
bool TeardownChecked() noexcept;

// Frees through the protocol: BeforeDestruction (for a TObject, also one reached through an
// interface), then delete. The single place that deletes framework objects.
struct TObjectDeleter {
  template <class T>
  void operator()(T* object) const noexcept {
    static_assert(sizeof(T) > 0, "an Owned<T> frees only complete types");
    if (object == nullptr) return;
    if constexpr (std::is_base_of_v<TObject, T>) {
      detail::BeginDestruction(*object);
    } else if constexpr (std::is_polymorphic_v<T>) {
      if (auto* framework = dynamic_cast<TObject*>(object)) detail::BeginDestruction(*framework);
    }
    delete object;
  }
};

// The owning pointer of the framework. Owned<Derived> converts to Owned<Base>.
template <class T>
using Owned = std::unique_ptr<T, TObjectDeleter>;

// The plain event: a handler told only who raised it (empty when not assigned).
using TNotifyEvent = std::function<void(TObject* sender)>;

// Frees a raw pointer the caller owns, through the protocol (nothing for nullptr).
template <class T>
void FreeObject(T* object) noexcept {
  TObjectDeleter()(object);
}

// Construct, then run the construction hook. When the hook raises, the object is freed through
// the protocol and the error passes on.
template <class T, class... Args>
Owned<T> New(Args&&... args) {
  Owned<T> object(new T(std::forward<Args>(args)...));
  object->AfterConstruction();
  return object;
}

// An object whose lifetime is a scope (stack, member, static): AfterConstruction after the
// constructor, BeforeDestruction when the scope ends. It is a T in every other respect.
template <class T>
class Scoped final : public T {
 public:
  template <class... Args>
  explicit Scoped(Args&&... args) : T(std::forward<Args>(args)...) {
    try {
      this->AfterConstruction();
    } catch (...) {
      detail::BeginDestruction(*this);
      throw;
    }
  }
  ~Scoped() override { detail::BeginDestruction(*this); }

  const std::type_info& ClassType() const noexcept override { return typeid(T); }
};

}  // namespace vantrel
