// Components: objects that own other components and hear about the removal of the components
// they refer to, and a weak reference for the references that do not go through components.
//
// Ownership: a component owns the components inserted into it and frees them (newest first) in
// its own BeforeDestruction. A component without an owner is an Owned<T> (New<T>).
// NewComponent<T>(owner, ...) constructs a component, hands it to the
// owner and runs AfterConstruction (so Created hooks see their Owner); InsertComponent takes an
// Owned component over and RemoveComponent gives one back as Owned. Freeing an owned component
// through any other path (a RemoveComponent first, or its Owned<T> when it was never inserted)
// is fine: a component always leaves its owner before it goes.
//
// Notifications: Notification(component, operation) runs on the owner when a component is
// inserted (opInsert) or removed (opRemove), and by default passes on to every owned component,
// so siblings hear about each other. A component that refers to one outside its owner asks for
// FreeNotification(other): the two are linked both ways, and each hears opRemove when the other
// is freed. Every opRemove is sent from BeforeDestruction of the component that goes: the
// receiver still sees a whole object (its overrides, its Name). A receiver clears its reference
// there; RemoveFreeNotification drops the link again.
//
// TWeakRef<T>: a reference to any framework object that answers nullptr once the object's
// destruction has begun (BeforeDestruction, or its destructor for an object freed past it). For
// back references between objects that are not components (a report band to its dataset).
//
// Components and weak references belong to one thread at a time (the thread that owns the
// component tree); they are not synchronized.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Collections.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SDuplicateName = u"A component named %s already exists";
inline constexpr const char16_t* SComponentHasOwner = u"Component %s already has an owner";
inline constexpr const char16_t* SComponentNotOwned = u"Component %s is not owned by %s";
}  // namespace msg

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  TComponent() = default;

  // Tells the linked components and the owner (which passes it on to its components) that this
  // component goes, frees the owned components, then leaves the owner.
  void BeforeDestruction() noexcept override;

  TComponent* Owner() const { return FOwner; }

  // The name among the owner's components: two components of one owner never share a non-empty
  // name (case ignored); EComponentError "A component named %s already exists" otherwise.
  const String& Name() const { return FName; }
  virtual void SetName(const String& value);

  TListIndex ComponentCount() const { return static_cast<TListIndex>(FComponents.size()); }
  // EArgumentOutOfRangeException outside 0..ComponentCount-1.
  TComponent* Components(TListIndex index) const;
  // The owned component with that name (case ignored), or nullptr; nothing for an empty name.
  TComponent* FindComponent(StringView name) const;

  // Takes the component over and sends Notification(component, opInsert); answers it. Raises
  // EComponentError when it already has an owner, or when its name is taken (nothing changes
  // then and the component is freed with its Owned).
  TComponent* InsertComponent(Owned<TComponent> component);
  // Sends Notification(component, opRemove), then hands the component back. EComponentError when
  // this component does not own it.
  Owned<TComponent> RemoveComponent(TComponent* component);

  // Links this component and `component` both ways: each is notified (opRemove) when the other
  // is freed. Nothing for nullptr, for itself, or for a sibling (the owner passes its
  // notifications on to every owned component anyway).
  void FreeNotification(TComponent* component);
  // Drops the link both ways.
  void RemoveFreeNotification(TComponent* component);

 protected:
  // The base drops the link to a component that goes (opRemove), then passes the notification on
  // to every owned component. Overrides clear their references and call the inherited one.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  template <class T, class... Args>
  friend T* NewComponent(TComponent& owner, Args&&... args);

  // Stores the component in the list (name checked), without a notification.
  void Insert(TComponent* component);
  void Remove(TComponent* component) noexcept;
  void Unlink(TComponent* component) noexcept;
  // Notification for teardown: what it raises is dropped (teardown cannot pass it on).
  void NotifySafely(TComponent* component, TOperation operation) noexcept;
  void CheckUniqueName(const TComponent* owner, StringView name, const TComponent* except) const;

  TComponent* FOwner = nullptr;
  String FName;
  std::vector<TComponent*> FComponents;    // owned
  std::vector<TComponent*> FFreeNotifies;  // linked both ways, not owned
};

// Constructs a component owned by `owner`: the constructor, then the owner takes it over
// (Notification opInsert), then AfterConstruction. Answers the component, which the owner frees.
// When a step raises, the component leaves the owner again and is freed.
template <class T, class... Args>
T* NewComponent(TComponent& owner, Args&&... args) {
  Owned<T> component(new T(std::forward<Args>(args)...));
  T* const result = component.get();
  owner.Insert(result);
  (void)component.release();  // the owner frees it from here on
  try {
    owner.Notification(result, opInsert);
    result->AfterConstruction();
  } catch (...) {
    FreeObject(result);  // leaves the owner in its BeforeDestruction
    throw;
  }
  return result;
}

// ---- weak references ----------------------------------------------------------------------------

// A reference that does not keep the object and answers nullptr once the object's destruction has
// begun. Copyable; the object may be any TObject.
template <class T>
class TWeakRef {
 public:
  TWeakRef() = default;
  TWeakRef(std::nullptr_t) {}
  explicit TWeakRef(T* object) { Assign(object); }
  TWeakRef& operator=(T* object) {
    Assign(object);
    return *this;
  }
  TWeakRef& operator=(std::nullptr_t) {
    Assign(nullptr);
    return *this;
  }

  // The object, or nullptr once it began to go (or when nothing was assigned).
  T* Get() const { return FAnchor && FAnchor->Alive ? FObject : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  void Assign(T* object) {
    FObject = object;
    FAnchor = object ? detail::WeakAnchorOf(*static_cast<TObject*>(object)) : nullptr;
  }

  T* FObject = nullptr;
  std::shared_ptr<detail::TWeakAnchor> FAnchor;
};

}  // namespace vantrel
