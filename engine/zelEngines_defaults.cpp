/*
 * Implements the saved-defaults store and the registry that runs the default supports.
 * TzelDefaultItems appends name/Variant pairs and finds them by a linear, case-insensitive scan;
 * the typed getters are all built on GetAsString. TzelDefaultSupport prefixes every name with its
 * component's class name before touching the store, so supports for different control classes can
 * share one list. ReadDefaults and WriteDefaults both go through Walk, which makes a fresh support
 * for each accepting class and drops it after one call. RegisterzelDefaults publishes the item
 * classes for KRN streaming.
 */
#include "engine/zelEngines_defaults.h"

#include "engine/zelEngines_krn.h"
#include "framework/zelKRN_registration.h"
#include "framework/zelStrings.h"
#include "platform/Scope.h"

namespace vantrel {

TzelDefaultItem::~TzelDefaultItem() = default;

TzelDefaultItems::~TzelDefaultItems() = default;

// The KRN reader calls this for every parsed item; both names are ignored because the list only
// ever holds TzelDefaultItem, which the static_cast in GetItem relies on.
Owned<TKRNItem> TzelDefaultItems::DoCreateItem(StringView, StringView) { return New<TzelDefaultItem>(); }

TzelDefaultItem* TzelDefaultItems::CreateDefault(const String& vName, const Variant& vData) {
  Owned<TzelDefaultItem> item = New<TzelDefaultItem>();
  item->SetName(vName);
  item->SetData(vData);
  // The raw pointer is taken before the move, because item is empty once Add has it.
  TzelDefaultItem* view = item.get();
  Add(Owned<TKRNItem>(std::move(item)));
  return view;
}

TzelDefaultItem* TzelDefaultItems::Find(StringView vName) const {
  // The scan starts at index 0, so with duplicate keys the earliest item wins and a later
  // CreateDefault of the same key is never seen.
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelDefaultItem* item = GetItem(i); SameText(item->Name(), vName)) return item;
  return nullptr;
}

String TzelDefaultItems::GetAsString(StringView vName) const {
  const TzelDefaultItem* item = Find(vName);
  if (item == nullptr) return String();
  try {
    return VarToStr(item->Data());
  } catch (const Exception&) {
    return String();  // a value with no text form reads as none
  }
}

// A missing item, empty text and non-numeric text all fall to the default: "12" gives 12, "abc"
// gives 0.
int32_t TzelDefaultItems::GetAsInteger(StringView vName) const { return StrToIntDef(GetAsString(vName), 0); }

bool TzelDefaultItems::GetAsBoolean(StringView vName) const {
  return StrToBoolean(GetAsString(vName), false);
}

// Uses the same ReplaceKRNItems routine as the favourite and shortcut lists.
void TzelDefaultItems::SetKRNString(StringView text) { ReplaceKRNItems(*this, text); }

TzelDefaultSupport::~TzelDefaultSupport() = default;

// With no component the key starts with the dot, so "Width" becomes ".Width"; a component whose
// class name is TEdit gives "TEdit.Width".
String TzelDefaultSupport::KeyOf(StringView vName) const {
  String key = FComponent != nullptr ? FComponent->ClassName() : String();
  key += u'.';
  key.append(vName);
  return key;
}

TzelDefaultItem* TzelDefaultSupport::FindDefault(StringView vName) const {
  // Without a store every look-up misses, so GetValues gives an unassigned Variant and IsExist is
  // false.
  return FItems != nullptr ? FItems->Find(KeyOf(vName)) : nullptr;
}

Variant TzelDefaultSupport::GetValues(StringView vName) const {
  const TzelDefaultItem* item = FindDefault(vName);
  return item != nullptr ? item->Data() : Variant();
}

void TzelDefaultSupport::WriteDefault(const String& vName, const Variant& vData) {
  // Writing the same key twice adds a second item, and look-ups keep returning the first value.
  if (FItems != nullptr) FItems->CreateDefault(KeyOf(vName), vData);
}

void TzelDefaultSupport::WriteDefault(const String& vName, std::initializer_list<FormatArg> vArgs,
                                      const Variant& vData) {
  // Format expands the pattern before KeyOf adds the class prefix, so the arguments affect only
  // the local name.
  WriteDefault(Format(vName, vArgs), vData);
}

TzelDefaultSupports::~TzelDefaultSupports() = default;

const TzelDefaultSupportClass* TzelDefaultSupports::FindSupport(TComponent* vComponent) const {
  // A class without a Support function is skipped rather than called.
  for (const TzelDefaultSupportClass& supportClass : FClasses)
    if (supportClass.Support && supportClass.Support(vComponent)) return &supportClass;
  return nullptr;
}

void TzelDefaultSupports::ReadDefaults(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll) {
  Walk(vItems, vComponent, vAll, true);
}

void TzelDefaultSupports::WriteDefaults(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll) {
  Walk(vItems, vComponent, vAll, false);
}

void TzelDefaultSupports::Walk(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll, bool reading) {
  // By index: a support may register another class while it runs.
  for (size_t i = 0; i < FClasses.size(); ++i) {
    // Copied by value: a support that calls Add may reallocate FClasses, which would leave a
    // reference dangling.
    const TzelDefaultSupportClass supportClass = FClasses[i];
    if (!vAll && !supportClass.DefaultsSupport) continue;
    if (!supportClass.Support || !supportClass.Support(vComponent) || !supportClass.Create) continue;
    Owned<TzelDefaultSupport> support = supportClass.Create(vComponent, vItems);
    // A Create that returns nothing skips the class silently.
    if (!support) continue;
    if (reading)
      support->ReadDefaults();
    else
      support->WriteDefaults();
  }
}

namespace {
// constinit makes the pointer null before any dynamic initialisation, so DefaultsStoreClass
// returns nullptr even when another static initialiser calls it.
constinit TzelDefaultsStoreClass gDefaultsStoreClass = nullptr;
}  // namespace

TzelDefaultsStoreClass DefaultsStoreClass() { return gDefaultsStoreClass; }
void SetDefaultsStoreClass(TzelDefaultsStoreClass storeClass) { gDefaultsStoreClass = storeClass; }

void RegisterzelDefaults() {
  // These strings are the class and property names used in KRN text for the items.
  RegisterClass<TzelDefaultItem, TKRNItem>(u"TzelDefaultItem")
      .Property(u"Data", &TzelDefaultItem::Data, &TzelDefaultItem::SetData)
      .Property(u"Name", &TzelDefaultItem::Name, &TzelDefaultItem::SetName);
  RegisterClass<TzelDefaultItems, TKRNItems>(u"TzelDefaultItems");
}

}  // namespace vantrel
