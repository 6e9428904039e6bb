/*
 * Implements user options with typed reads that fall back to the default, edit controls made on
 * first use, and the flat name/value KRN list that groups are loaded from and saved into. Groups
 * form a tree through parent names, which EnumGroup, SaveChildren and Path walk with depth limits
 * so that a parent loop ends. The manager owns the options and a case-folded name index. Added
 * inserts into the index directly, and Removing only marks it stale, so the next GetOption
 * rebuilds it. Look-ups of unknown names go to the Def option, which drops every value it is
 * given.
 */
#include "engine/zelEngines_options.h"

#include "engine/zelEngines.h"
#include "engine/zelEngines_krn.h"
#include "engine/zelMidware.h"
#include "framework/zelClasses_texts.h"
#include "framework/zelKRN_registration.h"
#include "framework/zelStrings.h"

namespace vantrel {

namespace {

// A missing params object or a missing name gives an empty text, False or 0.
const IParamItem* OptionParam(IMiscParams* params, StringView name) {
  return params != nullptr ? params->ItemOfName(name) : nullptr;
}

String OptionParamText(IMiscParams* params, StringView name) {
  const IParamItem* item = OptionParam(params, name);
  return item != nullptr ? item->GetAsString() : String();
}

bool OptionParamBool(IMiscParams* params, StringView name) {
  const IParamItem* item = OptionParam(params, name);
  if (item == nullptr) return false;
  // A value that does not convert gives False (or 0 below) instead of raising.
  try {
    return item->GetAsBoolean();
  } catch (const Exception&) {
    return false;
  }
}

int32_t OptionParamInt(IMiscParams* params, StringView name) {
  const IParamItem* item = OptionParam(params, name);
  if (item == nullptr) return 0;
  try {
    return item->GetAsInteger();
  } catch (const Exception&) {
    return 0;
  }
}

}  // namespace

// ---- TzelCustomOption ----------------------------------------------------------------------------

TzelCustomOption::TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption)
    : TzelCustomOption(vGroup, vName, vCaption, static_cast<IMiscParams*>(nullptr)) {}

// The temporary Ref made here lives until the delegated constructor, which merges it into FParams,
// has returned.
TzelCustomOption::TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption,
                                   const std::vector<String>& Keys, const std::vector<TypedValue>& Values)
    : TzelCustomOption(vGroup, vName, vCaption, CreateMiscParamsFromArrays(Keys, Values, String()).Get()) {}

// FParams is always created, so Params() is never nil. Hint, Internal, MaxWidth and Default are
// read once, here; later changes to the params do not update them.
TzelCustomOption::TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption,
                                   IMiscParams* vParams)
    : FCaption(vCaption), FGroup(vGroup), FName(vName), FParams(CreateMiscParams()) {
  if (vParams != nullptr) FParams->Merge(Ref<IMiscParams>(vParams));
  FHint = OptionParamText(FParams.Get(), u"Hint");
  FInternal = OptionParamBool(FParams.Get(), u"Internal");
  FMaxWidth = OptionParamInt(FParams.Get(), u"MaxWidth");
  FDefault = OptionParamText(FParams.Get(), u"Default");
  // Example: Default "5" makes AsInteger 5 until a value is set.
  FValue = FDefault;
}

TzelCustomOption::~TzelCustomOption() = default;

void TzelCustomOption::SetValue(const String& Value) {
  // The comparison is case-sensitive, so "abc" replacing "ABC" still counts as a change.
  if (Value == FValue) return;
  FValue = Value;
  // ValueChanged gets a local copy; whatever it writes to its argument never reaches FValue.
  String changed = Value;
  ValueChanged(changed);
}

// The default's own reading, or False, becomes the fallback for the value's reading.
bool TzelCustomOption::GetAsBoolean() { return StrToBoolean(FValue, StrToBoolean(FDefault, false)); }

Currency TzelCustomOption::GetAsCurrency() {
  return EvalStrToCurr(FValue, EvalStrToCurr(FDefault, Currency()));
}

TDateTime TzelCustomOption::GetAsDateTime() { return EvalStrToFloat(FValue, EvalStrToFloat(FDefault, 0)); }

// Example: value "abc" with default "7" gives 7; if neither text parses, the result is 0.
int32_t TzelCustomOption::GetAsInteger() {
  int32_t value = 0;
  if (TryStrToInt(FValue, value)) return value;
  if (TryStrToInt(FDefault, value)) return value;
  return 0;
}

TObject* TzelCustomOption::GetAsObject() {
  // The number names an object of the handle table, never an address.
  return HandleTextToObject(IntToStr(GetAsInteger()));
}

// Without a control this is empty.
String TzelCustomOption::GetControlValue() { return FControl ? FControl->ValueText() : String(); }

// This compares with GetAsString, which is virtual, so a subclass's text form is what counts.
bool TzelCustomOption::GetChanged() { return FControl && GetControlValue() != GetAsString(); }

bool TzelCustomOption::GetUseEncryption() { return OptionParamBool(FParams.Get(), u"UseEncryption"); }

// This writes FValue directly, so ValueChanged does not run.
void TzelCustomOption::ApplyControl() { FValue = GetControlValue(); }

TzelOptionControl* TzelCustomOption::Control() {
  if (!FControl) {
    const String controlClass = GetControlClass();
    // Nothing is cached on failure, so every call tries again.
    if (controlClass.empty()) return nullptr;
    FControl = CreateOptionControl(controlClass);
    if (!FControl) return nullptr;
    // Loaded, the name and the tag are set before InitControl, so InitControl can use them. Only
    // exceptions derived from std::exception are swallowed.
    FControl->Loaded();
    FControl->SetName(FName);
    FControl->SetTag(this);
    try {
      InitControl();
    } catch (const std::exception&) {
      // the control stays as it is
    }
  }
  return FControl.get();
}

void TzelCustomOption::Save() {
  if (Changed()) ApplyControl();
  // The control is freed either way; the next Control() makes a fresh one.
  FControl.reset();
}

void TzelCustomOption::Cancel() { FControl.reset(); }

TzelDefaultOption::~TzelDefaultOption() = default;

// Example: LoadFromItems with an unknown name reaches Def through GetOption; SetValue stores the
// value and this clears it again, so Def stays empty.
void TzelDefaultOption::ValueChanged(String& /*Value*/) { ClearValue(); }

// ---- TKRNOptionsItems ----------------------------------------------------------------------------

TKRNOptionsItem::~TKRNOptionsItem() = default;

TKRNOptionsItems::~TKRNOptionsItems() = default;

// Every item is a TKRNOptionsItem, whatever class and name the text gives.
Owned<TKRNItem> TKRNOptionsItems::DoCreateItem(StringView, StringView) { return New<TKRNOptionsItem>(); }

TKRNOptionsItem* TKRNOptionsItems::Find(StringView vName) const {
  // This is a linear search that ignores case; the first match wins.
  for (int32_t i = 0; i < Count(); ++i)
    if (TKRNOptionsItem* item = GetItem(i); SameText(item->Name(), vName)) return item;
  return nullptr;
}

TKRNOptionsItem* TKRNOptionsItems::GetOptions(const String& vName) {
  if (TKRNOptionsItem* item = Find(vName)) return item;
  return RegisterOption(vName, String());
}

// An existing name, ignoring case, keeps its first spelling and gets the new value, so the list
// holds no duplicates.
TKRNOptionsItem* TKRNOptionsItems::RegisterOption(const String& AName, const String& AValue) {
  TKRNOptionsItem* item = Find(AName);
  if (item == nullptr) {
    Owned<TKRNOptionsItem> made = New<TKRNOptionsItem>();
    made->SetName(AName);
    item = made.get();
    Add(Owned<TKRNItem>(std::move(made)));
  }
  item->SetValue(AValue);
  return item;
}

TKRNOptionsItem* TKRNOptionsItems::RegisterOption(TzelCustomOption* vOption) {
  const String value = vOption->AsString();
  // UseEncryption is read from the params on every call.
  return RegisterOption(vOption->Name(), vOption->UseEncryption() ? EncryptText(value) : value);
}

void TKRNOptionsItems::SetKRNString(StringView text) { ReplaceKRNItems(*this, text); }

// ---- groups --------------------------------------------------------------------------------------

TzelOptionsGroup::TzelOptionsGroup(const String& vName, const String& vCaption, const String& vParent)
    : FCaption(vCaption), FName(vName), FParent(vParent) {}

TzelOptionsGroup::~TzelOptionsGroup() = default;

void TzelOptionsGroup::AfterConstruction() {
  TzelObject::AfterConstruction();
  Created();
}

// Without a manager, `self` is destroyed when this returns, and the answer is False.
bool TzelOptionsGroup::RegisterGroup(Owned<TzelOptionsGroup> self) {
  TzelOptionManager* manager = OptionManager();
  if (manager == nullptr) return false;
  manager->Groups()->Add(std::move(self));
  return true;
}

// The group is matched with ==, case-sensitively, and ClearValue skips ValueChanged, so DoLoad
// starts from empty values.
void TzelOptionsGroup::Load() {
  if (TzelOptionManager* manager = OptionManager())
    for (int32_t i = 0; i < manager->Count(); ++i)
      if (TzelCustomOption* option = manager->GetItem(i); option->Group() == FName) option->ClearValue();
  DoLoad();
}

Owned<TKRNOptionsItems> TzelOptionsGroup::EnumOptions() {
  Owned<TKRNOptionsItems> items = New<TKRNOptionsItems>();
  EnumOptions(*items);
  return items;
}

void TzelOptionsGroup::EnumOptions(TKRNOptionsItems& vItems) { EnumGroup(FName, vItems, 0); }

// Here groups are matched ignoring case, unlike in Load. An option name that occurs again in a
// sub-group overwrites the earlier value in vItems.
void TzelOptionsGroup::EnumGroup(const String& name, TKRNOptionsItems& vItems, int32_t depth) {
  TzelOptionManager* manager = OptionManager();
  if (manager == nullptr) return;
  // A tree is never deeper than it has groups: a parent loop ends here.
  if (depth > manager->Groups()->Count()) return;
  for (int32_t i = 0; i < manager->Count(); ++i)
    if (TzelCustomOption* option = manager->GetItem(i); SameText(option->Group(), name))
      vItems.RegisterOption(option);
  for (int32_t i = 0; i < manager->Groups()->Count(); ++i)
    if (const TzelOptionsGroup* group = manager->Groups()->GetItem(i); SameText(group->Parent(), name))
      EnumGroup(group->Name(), vItems, depth + 1);
}

void TzelOptionsGroup::Save() {
  // Each Save builds a new list, which is freed once DoSave returns.
  Owned<TKRNOptionsItems> items = EnumOptions();
  DoSave(*items);
}

TzelOptionsGroups::~TzelOptionsGroups() = default;

TzelOptionsGroup* TzelOptionsGroups::Find(StringView vName) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (TzelOptionsGroup* group = GetItem(i); SameText(group->Name(), vName)) return group;
  return nullptr;
}

TListIndex TzelOptionsGroups::Add(const String& vName, const String& vCaption, const String& vParent) {
  // Added here only: registering as well would list the group twice.
  Owned<TzelOptionsGroup> group = New<TzelOptionsGroup>(vName, vCaption, vParent);
  TzelOptionsGroup* raw = group.get();
  const TListIndex index = Add(std::move(group));
  // This goes through the list's Add and not through RegisterGroup, so an override of
  // RegisterGroup does not run here.
  if (raw->Enabled()) raw->Load();
  return index;
}

// ---- the name index ------------------------------------------------------------------------------

void TzelOptionIndex::Clear() {
  FSlots.clear();
  FPool.clear();
  FCount = 0;
}

// Linear probing; the mask works because the size is always a power of two (64, doubling). Insert
// keeps at least half the slots empty, so the loop always reaches an empty slot. The hash and the
// length are compared before the pooled text.
size_t TzelOptionIndex::SlotOf(StringView folded, size_t hash) const {
  const size_t mask = FSlots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    if (slot.Option == nullptr) return i;
    if (slot.Hash == hash && slot.Length == folded.size() &&
        StringView(FPool).substr(slot.Offset, slot.Length) == folded)
      return i;
  }
}

void TzelOptionIndex::Grow() {
  std::vector<TSlot> old = std::move(FSlots);
  // The pool stays as it is, so the offsets and lengths stored in the slots stay valid after the
  // rehash.
  FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  const size_t mask = FSlots.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.Option == nullptr) continue;
    size_t i = slot.Hash & mask;
    while (FSlots[i].Option != nullptr) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

void TzelOptionIndex::Insert(StringView folded, TzelCustomOption* option) {
  // Example: with 64 slots and 32 names, (32+1)*2 = 66 > 64, so the table grows to 128; the table
  // is never more than half full.
  if ((FCount + 1) * 2 > FSlots.size()) Grow();
  const size_t hash = std::hash<StringView>{}(folded);
  TSlot& slot = FSlots[SlotOf(folded, hash)];
  // A name that is already indexed keeps its first option.
  if (slot.Option != nullptr) return;
  slot = TSlot{hash, static_cast<uint32_t>(FPool.size()), static_cast<uint32_t>(folded.size()), option};
  FPool.append(folded);
  ++FCount;
}

TzelCustomOption* TzelOptionIndex::Find(StringView folded) const {
  if (FSlots.empty()) return nullptr;
  // An empty slot holds nil, which is the answer for a name that is not indexed.
  return FSlots[SlotOf(folded, std::hash<StringView>{}(folded))].Option;
}

// ---- the manager ---------------------------------------------------------------------------------

TzelOptionManager::TzelOptionManager()
    : TquObjectList<TzelCustomOption>(true),
      FGroups(New<TzelOptionsGroups>()),
      FDef(New<TzelDefaultOption>(String(), u"Def", u"Def", std::vector<String>{u"Internal"},
                                  std::vector<TypedValue>{TypedValue::From(true)})) {}

TzelOptionManager::~TzelOptionManager() = default;

void TzelOptionManager::AfterConstruction() {
  TquObjectList<TzelCustomOption>::AfterConstruction();
  // InitOptions runs after the base list's AfterConstruction.
  InitOptions();
}

void TzelOptionManager::Added(TzelCustomOption* item) {
  if (FIndexStale)
    RebuildIndex();  // holds the new option already
  else
    FIndex.Insert(FoldGrantKey(item->Name()), item);  // the first of a name stays
}

// Until the next GetOption, the index can still hold the removed option; GetOption checks
// FIndexStale before it searches.
void TzelOptionManager::Removing(TzelCustomOption* /*item*/) { FIndexStale = true; }

void TzelOptionManager::RebuildIndex() const {
  FIndex.Clear();
  for (int32_t i = 0; i < Count(); ++i) FIndex.Insert(FoldGrantKey(GetItem(i)->Name()), GetItem(i));
  FIndexStale = false;
}

TzelCustomOption* TzelOptionManager::RegisterOption(const TzelOptionClass& vClass, const String& vGroup,
                                                    const String& vName, const String& vCaption,
                                                    const String& vHint, const TypedValue& vDefault,
                                                    bool vInternal, int32_t vMaxWidth) {
  // The four keys are what the option constructor reads into Hint, Default, Internal and MaxWidth.
  const Ref<IMiscParams> params = CreateMiscParamsFromArrays(
      {u"Hint", u"Default", u"Internal", u"MaxWidth"},
      {TypedValue::From(vHint), vDefault, TypedValue::From(vInternal), TypedValue::From(vMaxWidth)},
      String());
  Owned<TzelCustomOption> option = vClass(vGroup, vName, vCaption, params.Get());
  TzelCustomOption* raw = option.get();
  // Add calls Added, which indexes the name. A duplicate name is still listed, but look-ups find
  // the first option with it.
  Add(std::move(option));
  return raw;
}

TzelCustomOption* TzelOptionManager::GetOption(StringView vName) const {
  if (FIndexStale) RebuildIndex();
  // FKey is a member buffer that is reused between calls.
  FKey.resize(vName.size());
  FoldGrantKeyInto(vName, FKey.data());
  TzelCustomOption* option = FIndex.Find(FKey);
  // Callers can call AsString and the other reads on the answer without checking for nil.
  return option != nullptr ? option : FDef.get();
}

std::vector<String> TzelOptionManager::EnumOptions(const std::vector<String>& vNames) const {
  std::vector<String> values;
  values.reserve(vNames.size());
  // The values come back in the order of vNames; an unknown name yields Def's empty value.
  for (const String& name : vNames) values.push_back(GetOption(name)->AsString());
  return values;
}

void TzelOptionManager::LoadFromItems(const TKRNOptionsItems& vItems) {
  for (int32_t i = 0; i < vItems.Count(); ++i) {
    const TKRNOptionsItem* item = vItems.GetItem(i);
    TzelCustomOption* option = GetOption(item->Name());
    // SetValue is used here, so ValueChanged runs for each changed value.
    option->SetValue(option->UseEncryption() ? DecryptText(item->Value()) : item->Value());
  }
}

void TzelOptionManager::LoadGroup(StringView vName) {
  if (TzelOptionsGroup* group = FGroups->Find(vName)) group->Load();
}

void TzelOptionManager::Save() {
  // The options apply their controls first, so DoSave sees the edited values.
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->Save();
  for (int32_t i = 0; i < FGroups->Count(); ++i) {
    TzelOptionsGroup* group = FGroups->GetItem(i);
    // Top groups have an empty parent. A disabled group skips its whole subtree, and a group whose
    // parent does not exist is never saved here.
    if (!group->Enabled() || !group->Parent().empty()) continue;
    group->Save();
    SaveChildren(*group, 0);
  }
}

void TzelOptionManager::SaveChildren(const TzelOptionsGroup& parent, int32_t depth) {
  // The depth check stops a parent loop.
  if (depth > FGroups->Count()) return;  // a parent loop ends here
  for (int32_t i = 0; i < FGroups->Count(); ++i) {
    TzelOptionsGroup* group = FGroups->GetItem(i);
    if (!group->Enabled() || group->Parent().empty() || !SameText(group->Parent(), parent.Name())) continue;
    group->Save();
    SaveChildren(*group, depth + 1);
  }
}

void TzelOptionManager::Save(StringView vGroup) {
  // Only this group's DoSave runs. Its list still holds the options of its sub-groups, and the
  // options' own Save is not called.
  if (TzelOptionsGroup* group = FGroups->Find(vGroup)) group->Save();
}

void TzelOptionManager::Cancel() {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->Cancel();
}

bool TzelOptionManager::Changed() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->Changed()) return true;
  return false;
}

String TzelOptionManager::Path(StringView vName) const {
  const TzelOptionsGroup* group = FGroups->Find(vName);
  if (group == nullptr) return String(vName);
  String path;
  // Example: "Proxy", whose parent "Net" has the caption "Network", gives "Network -> Proxy". The
  // step limit ends a parent loop.
  for (int32_t steps = 0; group != nullptr && steps <= FGroups->Count(); ++steps) {
    path = path.empty() ? group->Caption() : group->Caption() + u" -> " + path;
    group = FGroups->Find(group->Parent());
  }
  return path;
}

void TzelOptionManager::CreateControls(IzelOptionParent* vParent, StringView vGroup) {
  if (vGroup.empty() || vParent == nullptr) return;
  TRect area = vParent->ClientRect();
  // The 8-pixel margin is not scaled, unlike the row height.
  area.Left += 8;
  area.Top += 8;
  area.Right -= 8;
  area.Bottom -= 8;
  const int32_t rowHeight = vParent->ScaleValue(23);
  int32_t top = area.Top;
  for (int32_t i = 0; i < Count(); ++i) {
    TzelCustomOption* option = GetItem(i);
    if (option->Internal()) continue;
    // Internal options are skipped before Control(), but options of other groups get their
    // controls made here too, and keep them until their Save or Cancel.
    TzelOptionControl* control = option->Control();
    if (control == nullptr || !SameText(option->Group(), vGroup)) continue;
    TRect row{area.Left, top, area.Right, top};
    // MaxWidth is compared with the row width unscaled and scaled only when it is applied.
    const bool narrower = option->MaxWidth() != 0 && option->MaxWidth() < row.Width();
    if (vParent->RightToLeft()) {
      control->SetAnchors(TSet<TzelAnchorKind, 4>{zakTop, zakRight});
      // In right-to-left mode the row is anchored right and shrinks from the left.
      if (narrower) row.Left = row.Right - vParent->ScaleValue(option->MaxWidth());
    } else {
      control->SetAnchors(TSet<TzelAnchorKind, 4>{zakLeft, zakTop});
      if (narrower) row.Right = row.Left + vParent->ScaleValue(option->MaxWidth());
    }
    control->SetParent(vParent);
    // With the "CustomHeight" parameter the control keeps its own height instead of the scaled 23.
    row.Bottom = top + (OptionParamBool(option->Params(), u"CustomHeight") ? control->Height() : rowHeight);
    control->SetBounds(row);
    control->Show();
    // The next row starts 1 pixel below this one.
    top = row.Bottom + 1;
  }
}

void RegisterzelOptions() {
  // The registered Name and Value properties are what a KRN text fills in for each item.
  RegisterClass<TKRNOptionsItem, TKRNItem>(u"TKRNOptionsItem")
      .Property(u"Name", &TKRNOptionsItem::Name, &TKRNOptionsItem::SetName)
      .Property(u"Value", &TKRNOptionsItem::Value, &TKRNOptionsItem::SetValue);
  RegisterClass<TKRNOptionsItems, TKRNItems>(u"TKRNOptionsItems");
}

}  // namespace vantrel
