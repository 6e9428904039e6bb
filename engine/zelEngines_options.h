// Options (part of the unit zelEngines): the application's user-settable options, each with a
// name, a group, a caption, a text value with a default, typed reads and an editing control;
// groups form a tree (a group names its parent) and load and save the values of their options and
// of their sub-groups as a flat name/value list (TKRNOptionsItems). One manager per process,
// OptionManager() (zelEngines.h). The base classes store nothing: group subclasses do, in
// DoLoad/DoSave. Options join a manager through its RegisterOption (or Add), which owns them; groups
// join through TzelOptionsGroup::Make (or TzelOptionsGroups::Add), which registers each once.
//
// Names are looked up ignoring case (GetOption through an index of case-folded names); a group's
// Load matches an option's Group case-sensitively. An option with the parameter "UseEncryption"
// is filed in the encrypted text form and read back in clear. Typed reads fall back to the
// default, then to False/0: AsBoolean reads the first character ("12x" is True); AsCurrency and
// AsDateTime evaluate the text as an expression ("2*3" is 6). AsObject is the object behind the
// value's handle text (ObjectToHandleText), never an address: nil for a number that is no live
// handle.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/quClasses.h"
#include "engine/zelEngines_controls.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_params.h"
#include "framework/zelKRN.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vantrel {

class TzelCustomOption : public TzelObject {
 public:
  TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption);
  TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption,
                   const std::vector<String>& Keys, const std::vector<TypedValue>& Values);
  TzelCustomOption(const String& vGroup, const String& vName, const String& vCaption, IMiscParams* vParams);
  ~TzelCustomOption() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  const String& Group() const { return FGroup; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& value) { FHint = value; }
  bool Internal() const { return FInternal; }
  int32_t MaxWidth() const { return FMaxWidth; }
  const String& Name() const { return FName; }
  IMiscParams* Params() const { return FParams.Get(); }
  const String& Default() const { return FDefault; }
  const String& Value() const { return FValue; }
  // Stores a different value (case-sensitive) and calls ValueChanged.
  void SetValue(const String& Value);
  // Empties the value without ValueChanged (a group's Load).
  void ClearValue() { FValue.clear(); }

  bool AsBoolean() { return GetAsBoolean(); }
  Currency AsCurrency() { return GetAsCurrency(); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  int32_t AsInteger() { return GetAsInteger(); }
  TObject* AsObject() { return GetAsObject(); }
  String AsString() { return GetAsString(); }

  // Made on first use from GetControlClass (nil without one): loaded, named after the option,
  // tagged with it, then InitControl (whose exception is swallowed).
  TzelOptionControl* Control();
  bool HasControl() const { return FControl != nullptr; }
  bool Changed() { return GetChanged(); }
  // ApplyControl when Changed; then the control goes.
  void Save();
  // The control goes without its value.
  void Cancel();
  bool UseEncryption() { return GetUseEncryption(); }

 protected:
  // The registered control class name (RegisterOptionControlClass); empty: none.
  virtual String GetControlClass() { return String(); }
  virtual void ApplyControl();
  virtual bool GetAsBoolean();
  virtual Currency GetAsCurrency();
  virtual TDateTime GetAsDateTime();
  virtual int32_t GetAsInteger();
  virtual TObject* GetAsObject();
  virtual String GetAsString() { return FValue; }
  virtual bool GetChanged();
  virtual bool GetUseEncryption();
  virtual void InitControl() {}
  virtual String GetControlValue();
  virtual void ValueChanged(String& /*Value*/) {}
  void StoreValue(const String& value) { FValue = value; }

 private:
  String FCaption;
  Owned<TzelOptionControl> FControl;
  String FGroup;
  String FHint;
  bool FInternal = false;
  int32_t FMaxWidth = 0;
  String FName;
  Ref<IMiscParams> FParams;
  String FDefault;
  String FValue;
};
using TzelOptionClass = std::function<Owned<TzelCustomOption>(const String& vGroup, const String& vName,
                                                              const String& vCaption, IMiscParams* vParams)>;
template <class T>
TzelOptionClass OptionClassOf() {
  return [](const String& g, const String& n, const String& c, IMiscParams* p) -> Owned<TzelCustomOption> {
    return New<T>(g, n, c, p);
  };
}

// The fallback option: never changed, its value always empty, never in the manager's list.
class TzelDefaultOption : public TzelCustomOption {
 public:
  using TzelCustomOption::TzelCustomOption;
  ~TzelDefaultOption() override;

 protected:
  bool GetChanged() override { return false; }
  void ValueChanged(String& Value) override;
};

class TKRNOptionsItem : public TKRNItem {
 public:
  ~TKRNOptionsItem() override;
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Value() const { return FValue; }
  void SetValue(const String& value) { FValue = value; }

 private:
  String FName, FValue;
};

class TKRNOptionsItems : public TKRNItems {
 public:
  TKRNOptionsItems() : TKRNItems(true) {}
  ~TKRNOptionsItems() override;
  TKRNOptionsItem* GetItem(int32_t index) const {
    return static_cast<TKRNOptionsItem*>(TKRNItems::GetItem(index));
  }

  TKRNOptionsItem* Find(StringView vName) const;
  // Find, else a new empty item of that name appended.
  TKRNOptionsItem* GetOptions(const String& vName);
  String GetValues(const String& vName) { return GetOptions(vName)->Value(); }
  TKRNOptionsItem* RegisterOption(const String& AName, const String& AValue);
  // The option's AsString, encrypted when the option asks for it.
  TKRNOptionsItem* RegisterOption(TzelCustomOption* vOption);

  String GetKRNString() { return KRNString(); }
  // Replaces the items when the whole text reads, else raises EzelException and keeps them.
  void SetKRNString(StringView text);

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;
};

class TzelOptionsGroup : public TzelObject {
 public:
  TzelOptionsGroup(const String& vName, const String& vCaption, const String& vParent);
  ~TzelOptionsGroup() override;
  // Created runs here.
  void AfterConstruction() override;

  // A new group of type T: made, registered (RegisterGroup), then loaded when Enabled. Nil after
  // shutdown.
  template <class T, class... Args>
  static T* Make(Args&&... args) {
    Owned<T> group = New<T>(std::forward<Args>(args)...);
    T* raw = group.get();
    if (!raw->RegisterGroup(Owned<TzelOptionsGroup>(std::move(group)))) return nullptr;
    if (raw->Enabled()) raw->Load();
    return raw;
  }

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  const String& Name() const { return FName; }
  const String& Parent() const { return FParent; }
  bool Enabled() { return GetEnabled(); }

  // Clears the value of every option of this group (exact name), then DoLoad.
  void Load();
  Owned<TKRNOptionsItems> EnumOptions();
  // This group's options, then those of its sub-groups, depth-first.
  void EnumOptions(TKRNOptionsItems& vItems);
  void Save();

 protected:
  virtual void DoLoad() {}
  virtual void DoSave(TKRNOptionsItems& /*vItems*/) {}
  virtual bool GetEnabled() { return true; }
  void Created() override {}
  // Appends the group (`self`) to OptionManager()->Groups(), which owns it from then on; False
  // (and the group freed) after shutdown.
  virtual bool RegisterGroup(Owned<TzelOptionsGroup> self);

 private:
  void EnumGroup(const String& name, TKRNOptionsItems& vItems, int32_t depth);
  String FCaption, FName, FParent;
};

class TzelOptionsGroups : public TquObjectList<TzelOptionsGroup> {
 public:
  TzelOptionsGroups() : TquObjectList<TzelOptionsGroup>(true) {}
  ~TzelOptionsGroups() override;
  TzelOptionsGroup* Find(StringView vName) const;
  // A new group (which registers itself once); its index.
  TListIndex Add(const String& vName, const String& vCaption, const String& vParent);
  using TquObjectList<TzelOptionsGroup>::Add;
};

// The manager's name index: case-folded names in one pool, open addressing over their hashes; the
// first option of a name is the one found.
class TzelOptionIndex {
 public:
  void Clear();
  // Nothing when the folded name is indexed already.
  void Insert(StringView folded, TzelCustomOption* option);
  TzelCustomOption* Find(StringView folded) const;

 private:
  struct TSlot {
    size_t Hash = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
    TzelCustomOption* Option = nullptr;
  };
  size_t SlotOf(StringView folded, size_t hash) const;
  void Grow();
  std::vector<TSlot> FSlots;
  String FPool;
  size_t FCount = 0;
};

class TzelOptionManager : public TquObjectList<TzelCustomOption> {
 public:
  TzelOptionManager();
  ~TzelOptionManager() override;
  void AfterConstruction() override;

  TzelOptionsGroups* Groups() const { return FGroups.get(); }
  TzelDefaultOption* Def() const { return FDef.get(); }

  TzelCustomOption* RegisterOption(const TzelOptionClass& vClass, const String& vGroup, const String& vName,
                                   const String& vCaption, const String& vHint, const TypedValue& vDefault,
                                   bool vInternal = false, int32_t vMaxWidth = 0);
  // The first option of that name ignoring case; Def when none (never nil).
  TzelCustomOption* GetOption(StringView vName) const;
  std::vector<String> EnumOptions(const std::vector<String>& vNames) const;
  void LoadFromItems(const TKRNOptionsItems& vItems);
  void LoadGroup(StringView vName);
  // Every option's Save, then the enabled groups depth-first from the top ones.
  void Save();
  void Save(StringView vGroup);
  void Cancel();
  bool Changed() const;
  // The captions from the top group down to vName's group, joined by " -> "; vName without a group.
  String Path(StringView vName) const;
  void CreateControls(IzelOptionParent* vParent, StringView vGroup);

 protected:
  virtual void InitOptions() {}
  void Added(TzelCustomOption* item) override;
  void Removing(TzelCustomOption* item) override;

 private:
  void SaveChildren(const TzelOptionsGroup& group, int32_t depth);
  Owned<TzelOptionsGroups> FGroups;
  Owned<TzelDefaultOption> FDef;
  // Made anew on the next look-up after a removal.
  void RebuildIndex() const;
  mutable TzelOptionIndex FIndex;
  mutable bool FIndexStale = false;
  mutable String FKey;
};

void RegisterzelOptions();

}  // namespace vantrel
