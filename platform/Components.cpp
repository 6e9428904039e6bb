#include "platform/Components.h"

#include <algorithm>

#include "platform/Format.h"

namespace vantrel {

namespace {
void Erase(std::vector<TComponent*>& list, const TComponent* component) {
  auto it = std::find(list.begin(), list.end(), component);
  if (it != list.end()) list.erase(it);
}
}  // namespace

void TComponent::BeforeDestruction() noexcept {
  // The linked components first: each drops its link and hears that this one goes.
  while (!FFreeNotifies.empty()) {
    TComponent* linked = FFreeNotifies.back();
    Unlink(linked);
    linked->NotifySafely(this, opRemove);
  }
  // The owned components, newest first; each leaves this list in its own BeforeDestruction.
  while (!FComponents.empty()) FreeObject(FComponents.back());
  if (FOwner) {
    FOwner->NotifySafely(this, opRemove);  // the owner passes it on to this one's siblings
    FOwner->Remove(this);
  }
  TObject::BeforeDestruction();
}

void TComponent::SetName(const String& value) {
  if (value == FName) return;
  if (FOwner) CheckUniqueName(FOwner, value, this);
  FName = value;
}

TComponent* TComponent::Components(TListIndex index) const {
  if (index < 0 || index >= ComponentCount()) throw EArgumentOutOfRangeException(msg::SArgumentOutOfRange);
  return FComponents[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(StringView name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : FComponents)
    if (SameText(component->FName, name)) return component;
  return nullptr;
}

TComponent* TComponent::InsertComponent(Owned<TComponent> component) {
  if (!component) return nullptr;
  if (component->FOwner) throw EComponentError(Format(msg::SComponentHasOwner, {component->FName}));
  TComponent* const result = component.get();
  Insert(result);
  (void)component.release();  // this component frees it from here on
  Notification(result, opInsert);
  return result;
}

Owned<TComponent> TComponent::RemoveComponent(TComponent* component) {
  if (!component) return nullptr;
  if (component->FOwner != this)
    throw EComponentError(Format(msg::SComponentNotOwned, {component->FName, FName}));
  Notification(component, opRemove);
  Remove(component);
  return Owned<TComponent>(component);  // the caller's from here on
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (FOwner && component->FOwner == FOwner) return;  // siblings hear it from the owner
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(component);
  component->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component) Unlink(component);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component) Unlink(component);
  // Owned components may leave while they are notified: walk by index, newest first.
  for (size_t i = FComponents.size(); i-- > 0;) {
    if (i >= FComponents.size()) continue;
    TComponent* child = FComponents[i];
    if (child != component) child->Notification(component, operation);
  }
}

void TComponent::Insert(TComponent* component) {
  if (!component->FName.empty()) CheckUniqueName(this, component->FName, component);
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) noexcept {
  Erase(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::Unlink(TComponent* component) noexcept {
  Erase(FFreeNotifies, component);
  Erase(component->FFreeNotifies, this);
}

void TComponent::NotifySafely(TComponent* component, TOperation operation) noexcept {
  try {
    Notification(component, operation);
  } catch (...) {
    // Teardown goes on whatever a receiver raises.
  }
}

void TComponent::CheckUniqueName(const TComponent* owner, StringView name, const TComponent* except) const {
  const TComponent* found = owner->FindComponent(name);
  if (found && found != except) throw EComponentError(Format(msg::SDuplicateName, {String(name)}));
}

}  // namespace vantrel
