/*
 * Keeps privileges in owning lists, where a group is just another privilege in the same list whose
 * non-owning Items hold views of its members. Create appends the member first and only then finds
 * or makes its group, so a group can come after its members in the list. When an owning list frees
 * a privilege, Removing strips it from every other member list, so no group keeps a dangling view.
 */
#include "engine/zelPrivileges.h"

#include "engine/zelEngines.h"
#include "engine/zelMidware.h"

namespace vantrel {

// The member list does not own (false): freeing a group never frees its members, and Removing
// returns at once for such lists.
TPrivilege::TPrivilege() : FItems(New<TCustomPrivileges>(false)) {}

TPrivilege::~TPrivilege() = default;

TPrivilege* TPrivilege::Create(TCustomPrivileges& vPrivileges, const String& vName, const String& vGroup,
                               const String& vTitle) {
  Owned<TPrivilege> made = New<TPrivilege>();
  // The raw pointer is taken before the move, because after the move `made` no longer holds the
  // privilege.
  TPrivilege* privilege = made.get();
  vPrivileges.Add(std::move(made));
  privilege->FName = vName;
  privilege->FGroup = vGroup;
  privilege->FTitle = vTitle;
  if (!vGroup.empty()) vPrivileges.GetForceName(vGroup)->Items().Adopt(privilege);
  return privilege;
}

TPrivilege* TPrivilege::Create(const String& vName, const String& vGroup, const String& vTitle) {
  TPrivileges* global = Privileges();
  // Called after the engine has cleared the global list, this throws instead of appending to
  // nothing.
  if (global == nullptr) throw EzelException(u"The privilege list is gone (engine shut down)");
  return Create(*global, vName, vGroup, vTitle);
}

String TPrivilege::GetTitle() const { return FTitle.empty() ? GrantTitle(FName) : FTitle; }

void TPrivilege::CloneItems(TCustomPrivileges& vTo) const {
  // The clones get no group, so they are appended to vTo without joining any group there; names
  // already in vTo are not checked.
  for (TPrivilege* member : *FItems) Create(vTo, member->Name(), String(), member->StoredTitle());
}

TUserPrivilege::~TUserPrivilege() = default;

TCustomPrivileges::~TCustomPrivileges() = default;

void TCustomPrivileges::CreateItems(const std::vector<String>& vItems) {
  for (const String& name : vItems) TPrivilege::Create(*this, name, String(), String());
}

TPrivilege* TCustomPrivileges::Find(StringView vName) const {
  for (TPrivilege* privilege : *this) {
    if (privilege->Name() == vName) return privilege;
  }
  return nullptr;
}

TPrivilege* TCustomPrivileges::GetForceName(const String& vName) {
  if (TPrivilege* found = Find(vName)) return found;
  return TPrivilege::Create(*this, vName, String(), String());
}

void TCustomPrivileges::Removing(TPrivilege* item) {
  // A member freed before its group must not stay in the group's list of views.
  if (!OwnsObjects()) return;
  for (TPrivilege* other : *this) {
    if (other == item) continue;
    TCustomPrivileges& members = other->Items();
    // The loop walks backwards so that Delete does not shift entries that have not been checked
    // yet.
    for (TListIndex i = members.Count() - 1; i >= 0; --i) {
      if (members.GetItem(i) == item) members.Delete(i);
    }
  }
}

TPrivileges::~TPrivileges() = default;

void TPrivileges::Add(const String& vName) {
  if (Find(vName) != nullptr) return;
  TPrivilege::Create(*this, vName, String(), String());
}

void TPrivileges::Join(const String& vGroup, const String& vName) {
  // The privilege keeps its own Group; it is only added to the named group's member views, and the
  // group is made when missing.
  if (TPrivilege* existing = Find(vName)) {
    GetForceName(vGroup)->Items().Adopt(existing);
    return;
  }
  TPrivilege::Create(*this, vName, vGroup, String());
}

}  // namespace vantrel
