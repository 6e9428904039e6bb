// zelPrivileges: the names of the rights that seeds and forms check, in two levels: group
// privileges and their members. A member names its group; the group lists its members (views).
// Whether a user holds a privilege is for the grants (engine/zelMidware.h).
//
//   TPrivilege         Name, Group, a stored Title, and Items (its members when it is a group)
//   TUserPrivilege     shows its name as its title
//   TCustomPrivileges  an owning list; Find is case-sensitive; a privilege freed from the list
//                      leaves the member lists of the others
//   TPrivileges        the application's list (the getter Privileges, engine/zelEngines.h)
//
// Main thread only.
#pragma once

#include <vector>

#include "framework/zelClasses.h"
#include "platform/Strings.h"

namespace vantrel {

class TCustomPrivileges;

class TPrivilege : public TzelObject {
 public:
  TPrivilege();
  ~TPrivilege() override;

  // A new privilege appended to the list (the global Privileges() by default); with a group, the
  // group (made when missing, after the member) then lists it.
  static TPrivilege* Create(TCustomPrivileges& vPrivileges, const String& vName, const String& vGroup,
                            const String& vTitle);
  static TPrivilege* Create(const String& vName, const String& vGroup, const String& vTitle);

  const String& Group() const { return FGroup; }
  void SetGroup(const String& value) { FGroup = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  // The stored title, else GrantTitle(Name).
  String Title() const { return GetTitle(); }
  const String& StoredTitle() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }
  // The members (views).
  TCustomPrivileges& Items() const { return *FItems; }

  bool IsGroup() const { return FGroup.empty(); }
  // A new privilege in vTo for each member: its name, no group, its stored title.
  void CloneItems(TCustomPrivileges& vTo) const;

 protected:
  virtual String GetTitle() const;

 private:
  String FGroup;
  Owned<TCustomPrivileges> FItems;
  String FName;
  String FTitle;
};

class TUserPrivilege : public TPrivilege {
 public:
  ~TUserPrivilege() override;

 protected:
  String GetTitle() const override { return Name(); }
};

class TCustomPrivileges : public TzelObjectList<TPrivilege> {
 public:
  explicit TCustomPrivileges(bool ownsObjects = true) : TzelObjectList<TPrivilege>(ownsObjects) {}
  ~TCustomPrivileges() override;

  void CreateItems(const std::vector<String>& vItems);
  // Exact case; nullptr when absent.
  TPrivilege* Find(StringView vName) const;
  // Find, else a new privilege of that name appended.
  TPrivilege* GetForceName(const String& vName);

 protected:
  void Removing(TPrivilege* item) override;
};

class TPrivileges : public TCustomPrivileges {
 public:
  ~TPrivileges() override;
  // A privilege of that name when there is none, in this list.
  void Add(const String& vName);
  // An existing privilege joins the group's members (once per call; its Group stays); otherwise
  // it is created in this list with that group.
  void Join(const String& vGroup, const String& vName);
  using TCustomPrivileges::Add;
};

}  // namespace vantrel
