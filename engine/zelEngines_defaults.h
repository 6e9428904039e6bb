// Saved defaults (part of the unit zelEngines): what the user last entered in a form's controls,
// kept as a KRN item list, and the registry of default supports, one small class per kind of
// control that writes a control's values into the list and reads them back.
//
//   TzelDefaultItem     one value: published Data (a Variant) and Name (the key)
//   TzelDefaultItems    the store; keys are compared ignoring case and the first item of a key is
//                       the one read (CreateDefault never replaces)
//   TzelDefaultSupport  base of the support classes; a support addresses the store with a local
//                       name, stored as the component's class name + "." + the name
//   TzelDefaultSupportClass  a support class: its name, its Support test, its factory and whether
//                       it implements IDefaultsSupport (the flag an "all" walk does not need)
//   TzelDefaultSupports the registry (DefaultSupports(), RegisterDefaultSupports in zelEngines.h),
//                       in registration order; ReadDefaults/WriteDefaults run every class that
//                       accepts the component
//   TzelDefaultsStore   where forms keep their stores between runs: a class the application may
//                       set (SetDefaultsStoreClass); none is set unless it does
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelKRN.h"
#include "platform/Components.h"
#include "platform/Format.h"
#include "platform/Variant.h"

namespace vantrel {

class TzelDefaultItem : public TKRNItem {
 public:
  ~TzelDefaultItem() override;
  const Variant& Data() const { return FData; }
  void SetData(const Variant& value) { FData = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }

 private:
  Variant FData;
  String FName;
};

class TzelDefaultItems : public TKRNItems {
 public:
  TzelDefaultItems() : TKRNItems(true) {}
  ~TzelDefaultItems() override;

  TzelDefaultItem* GetItem(int32_t index) const {
    return static_cast<TzelDefaultItem*>(TKRNItems::GetItem(index));
  }

  // A new item at the end; an item of the same key stays (look-ups find the first).
  TzelDefaultItem* CreateDefault(const String& vName, const Variant& vData);
  // The first item whose Name equals vName ignoring case; nil when none.
  TzelDefaultItem* Find(StringView vName) const;
  // The value as text; empty without an item.
  String GetAsString(StringView vName) const;
  // The integer of GetAsString; 0 when it is none.
  int32_t GetAsInteger(StringView vName) const;
  // StrToBoolean(GetAsString, False).
  bool GetAsBoolean(StringView vName) const;

  // The store as KRN text; setting replaces the items when the whole text reads, else raises
  // EzelException and keeps them.
  String GetKRNString() { return KRNString(); }
  void SetKRNString(StringView text);

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;
};

class TzelDefaultSupport : public TzelInterfacedObject {
 public:
  TzelDefaultSupport(TComponent* AComponent, TzelDefaultItems* vItems)
      : FComponent(AComponent), FItems(vItems) {}
  ~TzelDefaultSupport() override;

  TComponent* Component() const { return FComponent; }
  TzelDefaultItems* Items() const { return FItems; }

  virtual void ReadDefaults() {}
  virtual void WriteDefaults() {}

  // The component's key for vName: its class name, "." and vName.
  String KeyOf(StringView vName) const;
  TzelDefaultItem* FindDefault(StringView vName) const;
  // The item's Data; unassigned without an item.
  Variant GetValues(StringView vName) const;
  bool IsExist(StringView vName) const { return FindDefault(vName) != nullptr; }
  void WriteDefault(const String& vName, const Variant& vData);
  void WriteDefault(const String& vName, std::initializer_list<FormatArg> vArgs, const Variant& vData);

 private:
  TComponent* FComponent;
  TzelDefaultItems* FItems;
};

struct TzelDefaultSupportClass {
  String Name;
  // Whether the class handles the component (called without an instance); none: False.
  std::function<bool(TComponent* AComponent)> Support;
  std::function<Owned<TzelDefaultSupport>(TComponent* AComponent, TzelDefaultItems* vItems)> Create;
  // The class implements IDefaultsSupport: it runs also when a walk is not asked for "all".
  bool DefaultsSupport = false;
};

// Makes a support class of T (constructed from the component and the items), with `support`.
template <class T>
TzelDefaultSupportClass DefaultSupportClassOf(String name, std::function<bool(TComponent*)> support,
                                              bool defaultsSupport) {
  return TzelDefaultSupportClass{
      std::move(name), std::move(support),
      [](TComponent* component, TzelDefaultItems* items) -> Owned<TzelDefaultSupport> {
        return New<T>(component, items);
      },
      defaultsSupport};
}

class TzelDefaultSupports : public TObject {
 public:
  ~TzelDefaultSupports() override;

  void Add(TzelDefaultSupportClass supportClass) { FClasses.push_back(std::move(supportClass)); }
  int32_t Count() const { return static_cast<int32_t>(FClasses.size()); }
  const TzelDefaultSupportClass& GetItem(int32_t index) const {
    return FClasses.at(static_cast<size_t>(index));
  }

  // The first class whose Support accepts the component; nil when none.
  const TzelDefaultSupportClass* FindSupport(TComponent* vComponent) const;
  // Every accepting class in registration order (with vAll False only those with the
  // IDefaultsSupport flag): an instance made, its ReadDefaults or WriteDefaults called, the instance
  // freed also when the call raises (the error passes on).
  void ReadDefaults(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll);
  void WriteDefaults(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll);

 private:
  void Walk(TzelDefaultItems* vItems, TComponent* vComponent, bool vAll, bool reading);
  std::vector<TzelDefaultSupportClass> FClasses;
};

// Keeps forms' saved values between runs.
class TzelDefaultsStore : public TObject {
 public:
  virtual void DeleteValues(const String& vName) = 0;
  virtual void LoadValues(const String& vName, TzelDefaultItems* vItems) = 0;
  virtual void SaveValues(const String& vName, TzelDefaultItems* vItems) = 0;
};
using TzelDefaultsStoreClass = Owned<TzelDefaultsStore> (*)();
template <class T>
Owned<TzelDefaultsStore> DefaultsStoreClassOf() {
  return New<T>();
}
// Set once at start-up on the main thread (nullptr: none), read without a lock.
TzelDefaultsStoreClass DefaultsStoreClass();
void SetDefaultsStoreClass(TzelDefaultsStoreClass storeClass);

void RegisterzelDefaults();

}  // namespace vantrel
