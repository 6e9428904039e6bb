// Temporary: components as the platform will provide them (owner and owned components, Name,
// free notifications, BeforeDestruction through Owned<T>). Replaced by platform/Components.h.
#pragma once

#if __has_include("platform/Components.h")
#include "platform/Components.h"
#else
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Objects.h"
#include "platform/Sets.h"

namespace vantrel {

enum TOperation { opInsert, opRemove };
enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem, 8>;

class TComponent;

template <class T>
struct TOwnedDeleter {
  void operator()(T* object) const {
    if (!object) return;
    object->BeforeDestruction();
    delete object;
  }
};
template <class T>
using Owned = std::unique_ptr<T, TOwnedDeleter<T>>;

template <class T, class... Args>
Owned<T> NewComponent(Args&&... args) {
  Owned<T> object(new T(std::forward<Args>(args)...));
  object->AfterConstruction();
  return object;
}

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner) : FOwner(owner) {
    if (owner) owner->FComponents.push_back(this);
  }
  ~TComponent() override = default;

  virtual void BeforeDestruction() {
    FState.Include(csDestroying);
    for (TComponent* c : std::vector<TComponent*>(FFreeNotifies)) {
      c->Notification(this, opRemove);
      c->RemoveFreeNotify(this);
    }
    FFreeNotifies.clear();
    while (!FComponents.empty()) {
      TComponent* c = FComponents.back();
      TOwnedDeleter<TComponent>()(c);
    }
    if (FOwner) {
      auto& list = FOwner->FComponents;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
      FOwner->Notification(this, opRemove);
      FOwner = nullptr;
    }
  }
  TComponent* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  void SetName(const String& name) { FName = name; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t i) const { return FComponents[static_cast<size_t>(i)]; }
  TComponentState ComponentState() const { return FState; }
  void FreeNotification(TComponent* c) {
    if (!c || c == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end()) FFreeNotifies.push_back(c);
    if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
      c->FFreeNotifies.push_back(this);
  }
  void RemoveFreeNotification(TComponent* c) {
    if (!c) return;
    RemoveFreeNotify(c);
    c->RemoveFreeNotify(this);
  }

 protected:
  virtual void Notification(TComponent*, TOperation) {}

 private:
  void RemoveFreeNotify(TComponent* c) {
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), c), FFreeNotifies.end());
  }
  TComponent* FOwner = nullptr;
  String FName;
  TComponentState FState;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace vantrel
#endif
