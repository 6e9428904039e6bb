/*
 * Seeds are named commands, and this file runs them and keeps the lists that hold them. Execute
 * checks the seed's rights, prepares a copy of the parameter bag and either runs DoExecute at once
 * or queues it to the main thread. In both cases it then tells the registry's receivers with
 * saExecute. A TSeedItems list owns its seeds and sets each seed's FSeeds back-pointer; that
 * pointer gives the access level and the Closed state used by MayRun and GetActive. Registry
 * receivers are asked newest first and share one bag copy, and they can veto. TzelEventer guards
 * its receivers with a mutex and always broadcasts later from the main queue, walking a snapshot.
 */
#include "engine/zelSeeds.h"

#include <algorithm>

#include "base/tavUtils.h"
#include "engine/zelEngines.h"
#include "engine/zelEngines_controls.h"
#include "engine/zelEngines_core.h"
#include "engine/zelEngines_favorites.h"
#include "engine/zelMidware.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelUtils.h"
#include "platform/MainQueue.h"
#include "platform/Scope.h"

namespace vantrel {

namespace {

// An existing entry is overwritten in place through LoadValue; otherwise one is added. So the
// "Seed.*" entries always describe this seed, even in a bag copied from another seed's run.
void SetSeedParam(IMiscParams& params, const String& name, const TypedValue& value) {
  if (IParamItem* item = params.ItemOfName(name))
    item->LoadValue(value);
  else
    params.AddValue(name, value);
}

void NotifyRegistry(TSeedsAction action, const Ref<IMiscParams>& params, bool& result) {
  // With no registry, no receiver is asked and result keeps its value.
  if (TSeedListItems* registry = SeedListItems()) registry->Notify(action, params, result);
}

}  // namespace

// ---- TSeedItem --------------------------------------------------------------------------------------

TSeedItem::TSeedItem(const String& vName, TSeedEnableFunction vEnableFunction)
    : FEnableFunction(std::move(vEnableFunction)) {
  FInfo.Name = vName;
}

TSeedItem::~TSeedItem() = default;

void TSeedItem::BeforeDestruction() noexcept {
  // A queued "Async" lambda captures this, so the queue entries must be withdrawn before the seed
  // goes away. Only then are the privilege list and the base released.
  RemoveQueuedEvents(this);
  FPrivilegeList.reset();
  TzelObject::BeforeDestruction();
}

void TSeedItem::Assign(TObject* Source) {
  // Copies the whole FInfo record, but not the enable function, the owning list, the cached icon
  // index or the privilege list. A source that is not a seed, or the seed itself, is ignored.
  if (auto* seed = dynamic_cast<TSeedItem*>(Source); seed != nullptr && seed != this) FInfo = seed->FInfo;
}

TSeedItem* TSeedItem::CreateNew(TSeedItems& vItems) {
  // NewInstance gives a bare seed of the same class. Add sets its FSeeds, and Assign runs after
  // Add, so the new seed lives in vItems before its record is filled. The raw pointer is taken
  // first because the Owned handle moves into vItems.
  Owned<TSeedItem> made = NewInstance(Name());
  TSeedItem* raw = made.get();
  vItems.Add(std::move(made));
  raw->Assign(this);
  return raw;
}

// Runs with no bag, so Execute starts from a new empty one.
void TSeedItem::OnClick(TObject*) { Execute(nullptr); }

// The checks run in a fixed order: enable function, then access level (only when the seed is in a
// list), then grants (only when grants exist and the seed names a privilege). For example, level 3
// in a list at level 2 gives "access level 3 above 2".
bool TSeedItem::MayRun(String& reason) {
  if (!IsEnabled()) {
    reason = u"disabled";
    return false;
  }
  if (FSeeds != nullptr && FInfo.AccessLevel > FSeeds->AccessLevel()) {
    reason = u"access level " + IntToStr(FInfo.AccessLevel) + u" above " + IntToStr(FSeeds->AccessLevel());
    return false;
  }
  if (TBaseGrants* grants = UserGrants(); grants != nullptr && !FInfo.Privilege.empty()) {
    if (!grants->IsAllow(FInfo.Name, FInfo.Privilege)) {
      reason = u"not granted " + FInfo.Privilege;
      return false;
    }
  }
  return true;
}

void TSeedItem::RunAction(const Ref<IMiscParams>& params, bool& result) {
  // DoExecute runs first. Then the registry hears saExecute with the same bag and result, so a
  // receiver can still turn result false.
  DoExecute(params, result);
  NotifyRegistry(saExecute, params, result);
}

bool TSeedItem::Execute(const Ref<IMiscParams>& vParams) {
  String reason;
  if (!MayRun(reason)) {
    WriteLog(u"Seed " + Name() + u" refused: " + reason);
    return false;
  }
  bool result = true;
  // The caller's bag is copied, so the entries added below never reach it.
  Ref<IMiscParams> params = vParams ? CopyMiscParams(vParams, String()) : CreateMiscParams();
  DoPrepare(params);
  const bool lock = DoGetLockRedraw();
  // SeedName, Seeds and Session are added only when missing, so values given by the caller win;
  // the "Seed.*" entries below are always overwritten.
  if (!params->IsExist(u"SeedName")) params->AddValue(u"SeedName", TypedValue::From(Name()));
  if (!params->IsExist(u"Seeds")) params->AddValue(u"Seeds", TypedValue::From(static_cast<TObject*>(FSeeds)));
  if (!params->IsExist(u"Session"))
    params->AddValue(u"Session", TypedValue::From(static_cast<TObject*>(CurrentSession())));
  if (lock) DisableMainFormRedraw();
  // Redraw is re-enabled on every exit, including an exception and the early Async return.
  const auto resume = OnScopeExit([lock]() noexcept {
    if (lock) EnableMainFormRedraw();
  });
  SetSeedParam(*params, u"Seed.Name", TypedValue::From(Name()));
  SetSeedParam(*params, u"Seed.ClassName", TypedValue::From(ClassName()));
  SetSeedParam(*params, u"Seed.Caption", TypedValue::From(Caption()));
  const IParamItem* async = params->ItemOfName(u"Async");
  if (async != nullptr && async->GetAsBoolean()) {
    // Later, from the main thread's queue; withdrawn when the seed is freed first. The rights are
    // asked again on its turn: they may have been withdrawn in between.
    ForceQueue(
        [this, params] {
          String refused;
          if (!MayRun(refused)) {
            WriteLog(u"Seed " + Name() + u" refused: " + refused);
            return;
          }
          bool queuedResult = true;
          RunAction(params, queuedResult);
        },
        this, 0);
    // Reports true at once; the queued run's result is dropped. The redraw lock has already been
    // released by then, because the scope guard fires when Execute returns.
    return true;
  }
  RunAction(params, result);
  return result;
}

int32_t TSeedItem::GetIconIndex() {
  // -2 means "not looked up yet". The answer is clamped to -1 or above, so a seed without an icon
  // is not looked up again.
  if (FImageIndex < -1) {
    const String name = GetIconName();
    const String fallback = GetFallbackIconName();
    FImageIndex = name.empty() && fallback.empty() ? -1 : std::max(FindIconIndex(name, fallback), -1);
  }
  return FImageIndex;
}

TCustomPrivileges& TSeedItem::PrivilegeList() {
  // Built on first use only. Later changes to Privilege or the global privileges do not rebuild
  // it.
  if (!FPrivilegeList) {
    FPrivilegeList = New<TCustomPrivileges>();
    if (TPrivileges* global = Privileges()) {
      if (const TPrivilege* privilege = global->Find(FInfo.Privilege)) privilege->CloneItems(*FPrivilegeList);
    }
    DoEnumPrivileges(this, *FPrivilegeList);
  }
  return *FPrivilegeList;
}

String TSeedItem::KeyTip() const {
  const String& caption = FInfo.Caption;
  // Copy counts from 1. "Reports" gives "Re", and with a leading alef-lam the two letters after it
  // are taken.
  if (caption.size() >= 2 && caption[0] == u'\u0627' && caption[1] == u'\u0644') return Copy(caption, 3, 2);
  return Copy(caption, 1, 2);
}

String TSeedItem::Path() const {
  TSeedListItems* registry = SeedListItems();
  // Only the first parent is looked up in the registry; each later one is looked up in the seed's
  // own list. The walk stops at the first name that is not found.
  const TSeedItem* seed = registry != nullptr ? registry->Find(FInfo.Parent) : nullptr;
  String result;
  // A parent chain that loops ends once every seed could have been passed.
  int32_t steps =
      (FSeeds != nullptr ? FSeeds->Count() : 0) + (registry != nullptr ? registry->Count() : 0) + 1;
  while (seed != nullptr && steps-- > 0) {
    // Each parent is put in front of the text built so far, so parent "Tools" under "Main" gives
    // "Main -> Tools".
    result = result.empty() ? seed->Caption() : seed->Caption() + u" -> " + result;
    seed = FSeeds != nullptr ? FSeeds->Find(seed->Parent()) : nullptr;
  }
  return result;
}

bool TSeedItem::GetActive() {
  // Inactive while the owning list is closed, unless doStayOnClose is set. doMain and doInternal
  // seeds are never active, and a seed outside any list only skips the level check.
  if (FSeeds != nullptr && FSeeds->Closed() && !FInfo.Options.Contains(doStayOnClose)) return false;
  if (FInfo.Options.Contains(doMain) || FInfo.Options.Contains(doInternal)) return false;
  return FSeeds == nullptr || FInfo.AccessLevel <= FSeeds->AccessLevel();
}

// ---- TSubMenuSeed -------------------------------------------------------------------------------

TSubMenuSeed::TSubMenuSeed(const String& vName, const String& vCaption, const String& vParent,
                           TSeedOptions vOptions)
    : TSeedItem(vName, nullptr) {
  SetCaption(vCaption);
  SetParent(vParent);
  // doSubMenu is always added, whatever options the caller passes.
  vOptions.Include(doSubMenu);
  SetOptions(vOptions);
}

TSubMenuSeed::~TSubMenuSeed() = default;

void TSubMenuSeed::Assign(TObject* Source) {
  TSeedItem::Assign(Source);
  // FGroup is copied only from another sub-menu seed; the base Assign has already copied the
  // record.
  if (auto* sub = dynamic_cast<TSubMenuSeed*>(Source)) FGroup = sub->FGroup;
}

Owned<TSeedItem> TSubMenuSeed::NewInstance(const String& vName) const {
  // Caption, parent and options start empty; CreateNew's Assign then copies them, doSubMenu
  // included.
  return New<TSubMenuSeed>(vName, String(), String(), TSeedOptions{});
}

// ---- TSeedItems ---------------------------------------------------------------------------------

TSeedItems::~TSeedItems() = default;

TSeedItem* TSeedItems::Find(StringView vName) const {
  if (vName.empty()) return nullptr;
  for (TSeedItem* seed : *this) {
    if (SameText(seed->Name(), vName)) return seed;
  }
  return nullptr;
}

bool TSeedItems::Execute(StringView vName, const Ref<IMiscParams>& vParams) {
  TSeedItem* seed = Find(vName);
  // An unknown name returns false without logging; only a found seed's refusal writes a log line.
  return seed != nullptr && seed->Execute(vParams);
}

bool TSeedItems::Execute(StringView vName, const std::vector<String>& Keys,
                         const std::vector<TypedValue>& Values) {
  // The key and value arrays are turned into a bag, and the call goes through the overload above.
  return Execute(vName, CreateMiscParamsFromArrays(Keys, Values, String()));
}

void TSeedItems::ExecuteMainSeed(const Ref<IMiscParams>& vParams) {
  for (TSeedItem* seed : *this) {
    // Only the first doMain seed in list order runs. Without one, nothing happens.
    if (seed->Options().Contains(doMain)) {
      (void)seed->Execute(vParams);
      return;
    }
  }
}

void TSeedItems::ApplyShortCuts(const TzelShortCutItems& vShortCuts) {
  // Entries are applied in list order, so a later entry for the same name overrides an earlier
  // one's shortcut. Names not found are skipped.
  for (int32_t i = 0; i < vShortCuts.Count(); ++i) {
    const TzelShortCutItem* entry = vShortCuts.GetItem(i);
    if (TSeedItem* seed = Find(entry->Name())) seed->SetShortCut(entry->ShortCut());
  }
}

bool TSeedItems::BuildChainMenu(StringView vChain, const TNotifyEvent& vOnClick) {
  TMenuHolder* holder = MenuHolder();
  if (holder == nullptr) return false;
  // The separator is added whenever a holder exists, even if no seed matches afterwards.
  holder->AddMenuItem(u"-", String());
  bool added = false;
  for (TSeedItem* seed : *this) {
    const String& chains = seed->Chains();
    size_t start = 0;
    // Splits Chains at ',' or ';' and trims leading spaces from each part, so "Sales; Stock"
    // matches "Stock". After the last part, start becomes size + 1, which ends the loop.
    while (start <= chains.size() && !chains.empty()) {
      size_t end = chains.find_first_of(u",;", start);
      if (end == String::npos) end = chains.size();
      if (SameText(TrimLeft(StringView(chains).substr(start, end - start)), vChain)) {
        holder->AddMenuItem(seed->Caption(), vOnClick, String(), String(), false, seed, 0);
        added = true;
        // Each seed appears at most once, even if it names the chain twice.
        break;
      }
      start = end + 1;
    }
  }
  return added;
}

bool TSeedItems::Open() {
  // Opening asks no receiver and always succeeds.
  FClosed = false;
  return true;
}

bool TSeedItems::Close() {
  // The list is marked closed before the receivers are asked, so they already see Closed() as
  // true. If one refuses, FClosed returns to false.
  FClosed = true;
  bool result = true;
  NotifyRegistry(saClose, CreateMiscParams(), result);
  FClosed = result;
  return result;
}

void TSeedItems::Reload() {
  bool result = true;
  // Sends the current state again, saClose or saOpen; the answer is ignored.
  NotifyRegistry(FClosed ? saClose : saOpen, CreateMiscParams(), result);
}

// ---- TSeedListItems -----------------------------------------------------------------------------

TSeedListItems::~TSeedListItems() = default;

void TSeedListItems::AddNotify(const Ref<ISeed>& AObject) {
  // A null receiver is ignored. There is no duplicate check, so a receiver added twice is asked
  // twice by each Notify.
  if (!AObject) return;
  FNotifyObjects.push_back(AObject);
  bool result = true;
  AObject->DoSeedsAction(saRefresh, CreateMiscParams(), result);
}

void TSeedListItems::RemoveNotify(const Ref<ISeed>& AObject) {
  const auto it = std::find(FNotifyObjects.begin(), FNotifyObjects.end(), AObject);
  // Removes only the first registration that matches.
  if (it != FNotifyObjects.end()) FNotifyObjects.erase(it);
}

void TSeedListItems::Notify(TSeedsAction vAction, const Ref<IMiscParams>& vParams, bool& vResult) {
  // All receivers share this one copy, so an entry set by one receiver is seen by the next ones
  // but never by the caller's bag.
  const Ref<IMiscParams> copy = vParams ? CopyMiscParams(vParams, String()) : CreateMiscParams();
  // A snapshot: a receiver may remove itself or others while it is asked.
  const std::vector<Ref<ISeed>> receivers = FNotifyObjects;
  for (auto it = receivers.rbegin(); it != receivers.rend(); ++it) {
    (*it)->DoSeedsAction(vAction, copy, vResult);
    if (!vResult) break;
  }
}

TSeedsList::~TSeedsList() = default;

// ---- TzelEventer --------------------------------------------------------------------------------

TzelEventer::~TzelEventer() = default;

void TzelEventer::BeforeDestruction() noexcept {
  // Queued broadcasts capture this, so they are withdrawn first. The receivers are then released
  // after the lock is dropped, so a receiver's destructor that calls Add or Remove does not wait
  // on the non-recursive FLock.
  RemoveQueuedEvents(this);
  std::vector<Ref<IEventer>> items;
  {
    std::lock_guard<std::mutex> lock(FLock);
    items.swap(FItems);
  }
  items.clear();  // receivers released outside the lock
  TObject::BeforeDestruction();
}

void TzelEventer::Add(const Ref<IEventer>& receiver) {
  std::lock_guard<std::mutex> lock(FLock);
  FItems.push_back(receiver);
}

void TzelEventer::Remove(const Ref<IEventer>& receiver) {
  // Only the first match is removed.
  Ref<IEventer> removed;
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = std::find(FItems.begin(), FItems.end(), receiver);
  if (it == FItems.end()) return;
  removed = std::move(*it);  // released after the lock (declared before it)
  FItems.erase(it);
}

int32_t TzelEventer::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FItems.size());
}

Ref<IEventer> TzelEventer::Get(int32_t Index) const {
  std::lock_guard<std::mutex> lock(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FItems.size()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

void TzelEventer::Put(int32_t Index, const Ref<IEventer>& Value) {
  // Unlike Get, an index out of range throws. The replaced receiver is kept in old, which is
  // declared before the guard, so it is released after the lock is dropped.
  Ref<IEventer> old;
  std::lock_guard<std::mutex> lock(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FItems.size())
    throw EzelException(u"List index out of bounds");
  old = std::exchange(FItems[static_cast<size_t>(Index)], Value);
}

void TzelEventer::Process(const String& vEvent, int32_t vID) {
  // The ID goes into a new bag, and the call goes through the queued overload, so it never runs
  // synchronously.
  Ref<IMiscParams> params = CreateMiscParams();
  params->AddValue(u"ID", TypedValue::From(vID));
  Process(vEvent, params);
}

void TzelEventer::Process(const String& vEvent, const std::vector<String>& Keys,
                          const std::vector<TypedValue>& Values) {
  Process(vEvent, CreateMiscParamsFromArrays(Keys, Values, String()));
}

void TzelEventer::Process(const String& vEvent, const Ref<IMiscParams>& vParams) {
  // The event name and the bag's reference are captured by the job. BeforeDestruction withdraws
  // the job, so it never runs on a freed eventer.
  ForceQueue([this, vEvent, vParams] { Broadcast(vEvent, vParams); }, this, 0);
}

void TzelEventer::Broadcast(const String& vEvent, const Ref<IMiscParams>& vParams) {
  // A snapshot, kept alive while it is walked: a receiver may leave, make others leave or free the
  // eventer while it is asked, and no other receiver is skipped for it.
  std::vector<Ref<IEventer>> receivers;
  {
    std::lock_guard<std::mutex> lock(FLock);
    receivers = FItems;
  }
  // One flag is shared by the whole walk, so the first receiver that sets it stops the receivers
  // after it.
  bool handled = false;
  for (const Ref<IEventer>& receiver : receivers) {
    receiver->ProcessEvent(vEvent, vParams, handled);
    if (handled) break;
  }
}

void RegisterzelSeeds() {
  // The names follow the enum's order, saOpen through saExecute.
  RegisterEnum<TSeedsAction>(u"TSeedsAction", {u"saOpen", u"saClose", u"saRefresh", u"saExecute"});
}

}  // namespace vantrel
