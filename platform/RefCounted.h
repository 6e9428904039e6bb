// Reference-counted interfaces and the smart reference that holds them.
//
// A counted interface derives virtually from IInterface; its implementation derives from
// TInterfacedObject (which keeps one atomic count for every interface of the object) and the
// interfaces it implements:
//
//   class IMiscParams : public virtual IInterface { ... };
//   class TMiscParams : public TInterfacedObject, public IMiscParams { ... };
//   Ref<IMiscParams> params = NewRef<TMiscParams>();
//
// The object is freed when the last Ref lets go. Uncounted interfaces are plain abstract classes
// (no IInterface) whose owner frees the object.
//
// A counted object must not be destroyed while references to it are alive: Free() raises
// EInvalidPointer ("Invalid pointer operation") and leaves the object alone; a destructor that
// finds a live count (an Owned<T> reset without Free) cannot undo the destruction and
// stops the process with the same text, since the references left behind would dangle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Objects.h"

namespace vantrel {

class IInterface {
 public:
  virtual int32_t AddRef() noexcept = 0;
  // Drops one reference; frees the object when none is left. Returns the count after.
  virtual int32_t Release() noexcept = 0;

 protected:
  virtual ~IInterface();
};

class TInterfacedObject : public TObject, public virtual IInterface {
 public:
  TInterfacedObject() = default;
  ~TInterfacedObject() override;

  int32_t AddRef() noexcept override;
  int32_t Release() noexcept override;
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_acquire); }

  // Raises EInvalidPointer while references are alive.
  void CheckUnreferenced() const;

 private:
  std::atomic<int32_t> FRefCount{0};
};

// Frees an owned counted object after checking that no reference is alive (EInvalidPointer
// otherwise, and the object stays with its owner).
template <class T>
void Free(Owned<T>& object) {
  if (!object) return;
  static_assert(std::is_base_of_v<TInterfacedObject, T>, "Free checks counted objects");
  object->CheckUnreferenced();
  object.reset();
}

// Intrusive reference: copying adds a reference, destruction drops one. nullptr is "nil".
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes a new reference to `p` (like assigning an object to an interface variable).
  explicit Ref(T* p) noexcept : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  Ref(const Ref& other) noexcept : Ref(other.FPtr) {}
  Ref(Ref&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.Get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : FPtr(other.Detach()) {}
  ~Ref() {
    if (FPtr) FPtr->Release();
  }

  Ref& operator=(Ref other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  void Reset() noexcept {
    if (T* old = std::exchange(FPtr, nullptr)) old->Release();
  }
  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  // Hands the reference over to the caller without dropping it.
  T* Detach() noexcept { return std::exchange(FPtr, nullptr); }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

 private:
  T* FPtr = nullptr;
};

// Constructs a counted object, runs its construction hook while a reference guards it (so the
// hook may hand out and drop references to itself), and returns that reference.
template <class T, class... Args>
Ref<T> NewRef(Args&&... args) {
  Ref<T> result(new T(std::forward<Args>(args)...));
  result->AfterConstruction();
  return result;
}

// The interface `U` of the object behind `from`, or nil when the object does not implement it.
template <class U, class T>
Ref<U> Supports(const Ref<T>& from) {
  return Ref<U>(dynamic_cast<U*>(from.Get()));
}

}  // namespace vantrel
