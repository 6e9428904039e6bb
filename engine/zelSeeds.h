// zelSeeds (part of the unit zelEngines): seeds, the named commands of the application (menu
// entries, toolbar buttons, reports, forms to open), the seed registry with its receivers, and the
// eventer.
//
//   TSeedItem      one seed: what a menu shows (caption, hint, icon, shortcut, parent, chains)
//                  and what guards it (privilege, access level, enable function); Execute runs
//                  it with a parameter bag
//   TSubMenuSeed   a seed that opens a sub-menu
//   TSeedItems     an owning list of seeds (a session's capsules, the registry); starts closed
//   TSeedListItems the registry (SeedListItems, engine/zelEngines.h): tells its ISeed receivers
//                  about opening, closing, refreshing and executing, last registered first
//   TSeedsList     a list of seed views
//   TzelEventer    named events with a bag, broadcast on the main thread to IEventer receivers
//
// Running a seed checks its rights first: its enable function, its access level against its
// list's and, when the application has installed the user's grants (SetUserGrants,
// engine/zelMidware.h), IsAllow(seed name, Privilege) for a seed with a privilege. A refused seed
// does not run: Execute answers False and writes one log line. Menu visibility (doMain,
// doInternal, a closed list) is not a right and does not stop Execute.
//
// Seeds are made, found and run on the main thread. An "Async" run is queued to the main thread
// and checks the rights again on its turn; freeing the seed withdraws it. TzelEventer::Process may be called
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/quClasses.h"
#include "engine/zelMenuHolder.h"
#include "engine/zelPrivileges.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_engine.h"
#include "framework/zelClasses_params.h"
#include "platform/Sets.h"
#include "platform/ShortCuts.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

enum TSeedOption {
  doMain,
  doSubMenu,
  doAutoCheck,
  doSeparatorBefore,
  doSeparatorAfter,
  doStayOnClose,
  doInternal,
  doClone
};
using TSeedOptions = TSet<TSeedOption, 8>;

enum TSecurityLevel { slNone, slUser, slAdmin };

using TSeedEnableFunction = std::function<bool()>;

struct TSeedInfo {
  String Name;
  String Caption;
  TSeedOptions Options;
  String Parent;
  String Hint;
  String Privilege;
  TShortCut DefShortCut = 0;
  TShortCut ShortCut = 0;
  int32_t AccessLevel = 0;
  int32_t Tag = 0;
  String TagName;
  TByteSet Features;
  TSecurityLevel SecurityLevel = slNone;
  String Chains;
  String IconName;
  String ModuleName;
};

// The colour "none" of a seed without a colour of its own.
inline constexpr uint32_t kSeedNoColor = 0x1FFFFFFF;

class TSeedItems;

class TSeedItem : public TzelObject {
 public:
  TSeedItem(const String& vName, TSeedEnableFunction vEnableFunction);
  ~TSeedItem() override;
  // Withdraws a queued "Async" run of this seed.
  void BeforeDestruction() noexcept override;

  // A new seed of type T appended to vItems (which owns it).
  template <class T, class... Args>
  static T* Make(TSeedItems& vItems, Args&&... args);

  const TSeedInfo& Info() const { return FInfo; }
  const String& Name() const { return FInfo.Name; }
  const String& Caption() const { return FInfo.Caption; }
  void SetCaption(const String& value) { FInfo.Caption = value; }
  TSeedOptions Options() const { return FInfo.Options; }
  void SetOptions(TSeedOptions value) { FInfo.Options = value; }
  const String& Parent() const { return FInfo.Parent; }
  void SetParent(const String& value) { FInfo.Parent = value; }
  const String& Hint() const { return FInfo.Hint; }
  void SetHint(const String& value) { FInfo.Hint = value; }
  const String& Privilege() const { return FInfo.Privilege; }
  void SetPrivilege(const String& value) { FInfo.Privilege = value; }
  TShortCut DefShortCut() const { return FInfo.DefShortCut; }
  void SetDefShortCut(TShortCut value) { FInfo.DefShortCut = value; }
  TShortCut ShortCut() const { return FInfo.ShortCut; }
  void SetShortCut(TShortCut value) { FInfo.ShortCut = value; }
  int32_t AccessLevel() const { return FInfo.AccessLevel; }
  void SetAccessLevel(int32_t value) { FInfo.AccessLevel = value; }
  int32_t Tag() const { return FInfo.Tag; }
  void SetTag(int32_t value) { FInfo.Tag = value; }
  const String& TagName() const { return FInfo.TagName; }
  void SetTagName(const String& value) { FInfo.TagName = value; }
  const TByteSet& Features() const { return FInfo.Features; }
  void SetFeatures(const TByteSet& value) { FInfo.Features = value; }
  TSecurityLevel SecurityLevel() const { return FInfo.SecurityLevel; }
  void SetSecurityLevel(TSecurityLevel value) { FInfo.SecurityLevel = value; }
  const String& Chains() const { return FInfo.Chains; }
  void SetChains(const String& value) { FInfo.Chains = value; }
  const String& IconName() const { return FInfo.IconName; }
  void SetIconName(const String& value) { FInfo.IconName = value; }
  const String& ModuleName() const { return FInfo.ModuleName; }
  void SetModuleName(const String& value) { FInfo.ModuleName = value; }

  TSeedItems* Seeds() const { return FSeeds; }
  bool Active() { return GetActive(); }
  bool SubMenu() const { return FInfo.Options.Contains(doSubMenu); }
  uint32_t Color() { return DoGetColor(); }

  // From another seed: its whole record.
  virtual void Assign(TObject* Source);
  // A seed of this class with this seed's name, in vItems, then Assign(this).
  TSeedItem* CreateNew(TSeedItems& vItems);
  bool Execute(const Ref<IMiscParams>& vParams = nullptr);
  virtual void OnClick(TObject* Sender);
  bool IsEnabled() const { return !FEnableFunction || FEnableFunction(); }
  // Whether the seed's rights let it run now (see the header comment); `reason` says why not.
  bool MayRun(String& reason);
  String GetIconName() { return FInfo.IconName.empty() ? DoGetIconName() : FInfo.IconName; }
  String GetFallbackIconName() { return DoGetFallbackIconName(); }
  // Looked up once: -1 without names or without an icon, else the application icons' index.
  int32_t GetIconIndex();
  TSeedItem* WithImage(const String& vImageName) {
    FInfo.IconName = vImageName;
    return this;
  }
  // Copies of the members of the global privilege named by Privilege, then DoEnumPrivileges;
  // made once, owned.
  TCustomPrivileges& PrivilegeList();
  String DefShortCutText() const { return ShortCutToText(FInfo.DefShortCut); }
  String ShortCutText() const { return ShortCutToText(FInfo.ShortCut); }
  // The first two characters of the caption; after a leading "ال" the third and fourth.
  String KeyTip() const;
  // The parents' captions, outermost first, joined by " -> " (a loop in the chain ends the walk).
  String Path() const;

 protected:
  virtual void DoExecute(const Ref<IMiscParams>& vParams, bool& vResult) = 0;
  virtual String DoGetIconName() { return Name(); }
  virtual String DoGetFallbackIconName() { return String(); }
  virtual void DoPrepare(const Ref<IMiscParams>& /*vParams*/) {}
  virtual bool GetActive();
  virtual bool DoGetLockRedraw() { return false; }
  virtual uint32_t DoGetColor() { return kSeedNoColor; }
  virtual void DoEnumPrivileges(TSeedItem* /*vSeed*/, TCustomPrivileges& /*vItems*/) {}
  // A new, bare seed of the same class under the name (what CreateNew fills).
  virtual Owned<TSeedItem> NewInstance(const String& vName) const = 0;

 private:
  friend class TSeedItems;
  void RunAction(const Ref<IMiscParams>& params, bool& result);
  TSeedEnableFunction FEnableFunction;
  TSeedInfo FInfo;
  Owned<TCustomPrivileges> FPrivilegeList;
  TSeedItems* FSeeds = nullptr;
  int32_t FImageIndex = -2;
};

class TSubMenuSeed : public TSeedItem {
 public:
  TSubMenuSeed(const String& vName, const String& vCaption, const String& vParent, TSeedOptions vOptions);
  ~TSubMenuSeed() override;
  const String& Group() const { return FGroup; }
  TSubMenuSeed* WithGroup(const String& vGroupName) {
    FGroup = vGroupName;
    return this;
  }
  void Assign(TObject* Source) override;

 protected:
  void DoExecute(const Ref<IMiscParams>&, bool&) override {}
  String DoGetFallbackIconName() override { return u"SubMenu"; }
  Owned<TSeedItem> NewInstance(const String& vName) const override;

 private:
  String FGroup;
};

class TzelShortCutItems;

class TSeedItems : public TquObjectList<TSeedItem> {
 public:
  TSeedItems() : TquObjectList<TSeedItem>(true) {}
  ~TSeedItems() override;

  int32_t AccessLevel() const { return FAccessLevel; }
  void SetAccessLevel(int32_t value) { FAccessLevel = value; }
  bool Closed() const { return FClosed; }

  // Ignoring the case of ASCII letters; nullptr for an empty name or none.
  TSeedItem* Find(StringView vName) const;
  // False for an empty or unknown name, else the seed's Execute.
  bool Execute(StringView vName, const Ref<IMiscParams>& vParams);
  bool Execute(StringView vName, const std::vector<String>& Keys, const std::vector<TypedValue>& Values);
  // Runs the first doMain seed; its answer is ignored.
  void ExecuteMainSeed(const Ref<IMiscParams>& vParams);
  // In list order, the seed named by each entry (when there is one) takes the entry's shortcut.
  void ApplyShortCuts(const TzelShortCutItems& vShortCuts);
  // A separator, then one menu-holder item per seed whose Chains names vChain (ignoring case);
  // True when an item was added.
  bool BuildChainMenu(StringView vChain, const TNotifyEvent& vOnClick);
  bool Open();
  // The registry's receivers may refuse: answers whether the list is closed now.
  bool Close();
  virtual void Reload();

 protected:
  void Added(TSeedItem* item) override { item->FSeeds = this; }
  void Removing(TSeedItem* item) override {
    if (item->FSeeds == this) item->FSeeds = nullptr;
  }

 private:
  int32_t FAccessLevel = 0;
  bool FClosed = true;
};

class TSeedListItems : public TSeedItems {
 public:
  ~TSeedListItems() override;
  // Appends the receiver, then asks it once: saRefresh, a new empty bag (its answer is ignored).
  void AddNotify(const Ref<ISeed>& AObject);
  void RemoveNotify(const Ref<ISeed>& AObject);
  int32_t NotifyCount() const { return static_cast<int32_t>(FNotifyObjects.size()); }
  // The receivers, last registered first, each with a copy of the bag; stops at the first that
  // leaves vResult False. A receiver's exception reaches the caller.
  void Notify(TSeedsAction vAction, const Ref<IMiscParams>& vParams, bool& vResult);
  using TSeedItems::Notify;  // the list's own notification stays reachable

 private:
  std::vector<Ref<ISeed>> FNotifyObjects;
};

class TSeedsList : public TquObjectList<TSeedItem> {
 public:
  TSeedsList() : TquObjectList<TSeedItem>(false) {}
  ~TSeedsList() override;
};

class TzelEventer : public TObject {
 public:
  ~TzelEventer() override;
  // Withdraws the broadcasts not yet run.
  void BeforeDestruction() noexcept override;

  void Add(const Ref<IEventer>& receiver);
  void Remove(const Ref<IEventer>& receiver);
  int32_t Count() const;
  // nullptr outside 0..Count-1.
  Ref<IEventer> Get(int32_t Index) const;
  void Put(int32_t Index, const Ref<IEventer>& Value);

  // A bag with the one integer entry "ID".
  void Process(const String& vEvent, int32_t vID);
  void Process(const String& vEvent, const std::vector<String>& Keys, const std::vector<TypedValue>& Values);
  // Queues the broadcast to the main thread and returns at once, also on the main thread. The
  // job asks the receivers registered when it runs, in order, until one sets Handled (one that
  // leaves or joins during the walk changes the next broadcast, not this one).
  void Process(const String& vEvent, const Ref<IMiscParams>& vParams);

 private:
  void Broadcast(const String& vEvent, const Ref<IMiscParams>& vParams);
  mutable std::mutex FLock;
  std::vector<Ref<IEventer>> FItems;
};

template <class T, class... Args>
T* TSeedItem::Make(TSeedItems& vItems, Args&&... args) {
  Owned<T> seed = New<T>(std::forward<Args>(args)...);
  T* raw = seed.get();
  vItems.Add(std::move(seed));
  return raw;
}

void RegisterzelSeeds();

}  // namespace vantrel
