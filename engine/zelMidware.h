// zelMidware: a user's grants. For each named right (a privilege alone, "Print", or a seed's
// privilege, "Invoices.Print") the user is denied, allowed or neither.
//
//   TGrantItem      one grant: published Name and Security (gsNone when made)
//   TGrantsHashList the name index: keys are the names case-folded without a locale (Unicode
//                   simple case folding), so "PRINT" finds "print" under every locale; a name not
//                   in the index reads gsDeny
//   TBaseGrants     the grant list (owning, KRN text through its "Items" block, JSON array through
//                   JsonStr); IsAllow answers the questions of forms and seeds
//   GrantTitle      the display title of a grant name
//   SetUserGrants   installs the current user's grants, which seeds check before they run
//
// Not locked: a list that changes is used by one thread at a time; look-ups write nothing, so
// several threads may ask a list that does not change.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "framework/zelClasses.h"
#include "framework/zelClasses_engine.h"
#include "framework/zelKRN.h"
#include "platform/Json.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelIncompleteKRNText = u"Not a complete KRN text";
}  // namespace msg

class TGrantItem : public TzelObject {
 public:
  ~TGrantItem() override;
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TGrantSecurity Security() const { return FSecurity; }
  void SetSecurity(TGrantSecurity value) { FSecurity = value; }

 private:
  String FName;
  TGrantSecurity FSecurity = gsNone;
};

// The key of a grant name: Unicode simple case folding of every code point, no locale. The key
// has as many UTF-16 units as the name.
String FoldGrantKey(StringView name);
// Folds `name` into out[0..name.size()).
void FoldGrantKeyInto(StringView name, Char* out);

class TGrantsHashList {
 public:
  // Indexes the item under its folded name, replacing an earlier item of that name. The index
  // keeps the key the item had then, also when the item is renamed later.
  void AddItem(TGrantItem* vItem);
  // Whether the index holds the item (under the key it was added with).
  bool Holds(const TGrantItem* vItem) const { return FKeys.contains(vItem); }
  // The key the index holds the item under; "" when it does not hold it.
  String KeyOf(const TGrantItem* vItem) const;
  // Takes the item out when the index holds it; `fallback` (an earlier item of the same key, or
  // nullptr) takes its place.
  void RemoveItem(TGrantItem* vItem, TGrantItem* fallback);
  TGrantItem* Find(StringView vName) const;
  // The item of vSeedName + "." + vPrivilege, without building the name.
  TGrantItem* FindSeedGrant(StringView vSeedName, StringView vPrivilege) const;
  // The item of a key already folded (FoldGrantKey).
  TGrantItem* FindKey(StringView vKey) const {
    const auto it = FMap.find(vKey);
    return it == FMap.end() ? nullptr : it->second;
  }
  // gsDeny when the name is not indexed.
  TGrantSecurity GetSecurity(StringView vName) const;
  // Nothing when the name is not indexed.
  void SetSecurity(StringView vName, TGrantSecurity Value);
  void Clear() {
    FMap.clear();
    FKeys.clear();
  }
  size_t Count() const { return FMap.size(); }

 private:
  // Folds first (+ "." + second) into a buffer on the stack (on the heap when long), then looks it
  // up: a look-up writes nothing in the list, so threads may ask one list at the same time.
  TGrantItem* FindFolded(StringView first, StringView second) const;
  // Asked with a view, as keys of the same text hash alike as String and StringView.
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(StringView key) const noexcept { return std::hash<StringView>{}(key); }
  };
  std::unordered_map<String, TGrantItem*, TKeyHash, std::equal_to<>> FMap;
  std::unordered_map<const TGrantItem*, String> FKeys;  // the key of each item FMap holds
};

class TBaseGrants : public TKRNObjectList<TGrantItem> {
 public:
  explicit TBaseGrants(bool ownsObjects = true);
  ~TBaseGrants() override;

  const std::function<void(TObject* sender)>& OnChanged() const { return FOnChanged; }
  void SetOnChanged(std::function<void(TObject* sender)> value) { FOnChanged = std::move(value); }

  void BeginUpdate() { FIsUpdating = true; }
  void EndUpdate() {
    FIsUpdating = false;
    Changed();
  }

  TGrantItem* Find(StringView vName) const { return FHash.Find(vName); }
  // gsAllow for an administrator; else the indexed security (gsDeny when absent).
  TGrantSecurity GetSecurity(StringView vName);
  // Finds or appends the item, sets its security, then Changed.
  void SetSecurity(const String& vName, TGrantSecurity Value);

  bool IsAdmin() { return DoIsAdmin(); }
  bool IsAllow(StringView vPrivilege);
  // A grant of the privilege alone that does not allow gates every seed.
  bool IsAllow(StringView vSeedName, StringView vPrivilege);
  bool IsAllowFeatures(const TByteSet& vFeatures);

  // A new list of views over the items whose Name starts with vStart (exact case), in list
  // order; empty for an administrator.
  Owned<TBaseGrants> Enum(StringView vStart);
  String EnumText(StringView vStart);

  // One object per item ("Name" left out when empty, "Security" 0..2); items with a full stop in
  // the name that deny are left out.
  Owned<TJSONArray> AsJson() const;
  // The text of AsJson; "" for an empty array.
  String JsonStr() const;
  // Clears, then SetSecurity for each object of a JSON array (other elements are skipped; a
  // missing name is "", a missing, unreadable or out-of-range security gsDeny). Any other text
  // leaves the list empty.
  void SetJsonStr(StringView value);

  // The KRN text; reading replaces the items only when the whole text reads (EzelException
  // otherwise, and the items stay).
  String KRNText() { return AsString(); }
  void SetKRNText(StringView text);

  const TGrantsHashList& Hash() const { return FHash; }

 protected:
  void Added(TGrantItem* item) override;
  void Removing(TGrantItem* item) override;
  void Cleared() override;
  Owned<TGrantItem> DoCreateItem(StringView className, StringView name) override;
  virtual void Changed();
  virtual bool DoIsAdmin() { return false; }
  virtual void DoIsAllowFeatures(const TByteSet& /*vFeatures*/, bool& /*vResult*/) {}

 private:
  TGrantsHashList FHash;
  bool FIsUpdating = false;
  bool FHasTwins = false;  // two items shared a name at some time since the last Clear
  std::function<void(TObject* sender)> FOnChanged;
};

// The translation of "grants->" + Name; the name itself when there is none (the translator then
// collects the key).
String GrantTitle(const String& Name);

// The current user's grants, installed by the application after login (not owned: the
// application keeps them alive while installed); nullptr removes them. Without grants installed,
// seeds run unchecked against grants.
void SetUserGrants(TBaseGrants* grants);
TBaseGrants* UserGrants();

// Raises EzelException "Not a complete KRN text" unless the text is one object block: an opening
// line, braces that close (outside quoted texts) and nothing after the closing line. The KRN reader
// goes on past what it cannot read; lists that replace their items from text check it first.
void CheckKRNText(StringView text);

void RegisterzelMidware();

}  // namespace vantrel
