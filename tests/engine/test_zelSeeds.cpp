// Seeds, the seed registry and its receivers, the eventer, privileges and the context-menu holder,
// through the engine's process-wide getters.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_controls.h"
#include "engine/zelMenuHolder.h"
#include "engine/zelMidware.h"
#include "engine/zelPrivileges.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelClasses_params.h"
#include "framework/zelUtils.h"
#include "platform/MainQueue.h"
#include "platform/ShortCuts.h"

namespace vantrel {
namespace {

// Tests the seed machinery through the engine's process-wide getters: the SeedListItems registry
// and the receivers added to it with AddNotify, the Eventer, the privilege lists and the
// MenuHolder. Recording seeds and receivers log every run, action or event they get, and
// DrainSeedQueue runs the main-thread queue, so asynchronous runs and event broadcasts happen at a
// point the test picks. Because all these objects are shared, the Seeds fixture drains the queue,
// removes the user grants, checks that no receiver was left registered, and clears and reopens the
// registry before and after each test. SeedUtf8 converts a String to UTF-8 for failure messages.
std::string SeedUtf8(const String& s) { return StringToUtf8(s); }

// A seed that records its runs and the bag it got.
class TRecordingSeed : public TSeedItem {
 public:
  // The optional enable function lets a test refuse runs by name, as
  // RefusedSeedsDoNotRunByNameOrDirectly does.
  TRecordingSeed(const String& vName, TSeedEnableFunction fn = nullptr) : TSeedItem(vName, std::move(fn)) {}
  int Runs = 0;
  Ref<IMiscParams> LastParams;
  // Copied into vResult on each run, so a test can check whether Execute passes on the seed's own
  // answer.
  bool Answer = true;

 protected:
  void DoExecute(const Ref<IMiscParams>& vParams, bool& vResult) override {
    ++Runs;
    // Keeps the bag the seed actually received, so tests can compare it with the one they passed
    // in.
    LastParams = vParams;
    vResult = Answer;
  }
  // Copies made through CreateNew stay recording seeds.
  Owned<TSeedItem> NewInstance(const String& vName) const override { return New<TRecordingSeed>(vName); }
};

// A registry receiver that logs "name:action" with the action as a number; the tests read 1 as
// closing, 2 as saRefresh and 3 as saExecute.
class TSeedReceiver : public TInterfacedObject, public ISeed {
 public:
  explicit TSeedReceiver(std::vector<String>* log, String name, bool answer = true)
      : FLog(log), FName(std::move(name)), FAnswer(answer) {}
  Ref<IMiscParams> Seen;
  void DoSeedsAction(TSeedsAction vAction, const Ref<IMiscParams>& vParams, bool& vResult) override {
    FLog->push_back(FName + u":" + IntToStr(vAction));
    Seen = vParams;
    // It only ever lowers vResult, so a receiver can refuse an action but cannot force one
    // through.
    if (!FAnswer) vResult = false;
  }

 private:
  std::vector<String>* FLog;
  String FName;
  bool FAnswer;
};

// An event receiver that logs "name:event" followed by the bag's ID; when built with handle set,
// it marks the event handled, which ends the walk before later receivers.
class TEventReceiver : public TInterfacedObject, public IEventer {
 public:
  explicit TEventReceiver(std::vector<String>* log, String name, bool handle = false)
      : FLog(log), FName(std::move(name)), FHandle(handle) {}
  // Atomic so that the thread that ran ProcessEvent can be read from any thread.
  std::atomic<TThreadID> Thread{0};
  void ProcessEvent(const String& vEvent, const Ref<IMiscParams>& vParams, bool& vHandeled) override {
    Thread = CurrentThreadID();
    // The ID part is empty when there is no bag or the bag has no ID item.
    String id = vParams && vParams->IsExist(u"ID") ? vParams->ItemOfName(u"ID")->AsString() : String();
    FLog->push_back(FName + u":" + vEvent + id);
    if (FHandle) vHandeled = true;
  }

 private:
  std::vector<String>* FLog;
  String FName;
  bool FHandle;
};

// Runs the main thread's queue until nothing more is due.
void DrainSeedQueue() {
  // CheckSynchronize(0) reports whether it ran anything, so the loop stops once nothing is due.
  while (CheckSynchronize(0)) {
  }
}

// Each test starts with an empty registry, no receivers and no grants installed.
class Seeds : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // The queue is drained first, so jobs queued by an earlier test run before the registry is
    // emptied.
    DrainSeedQueue();
    SetUserGrants(nullptr);
    TSeedListItems* registry = SeedListItems();
    // A test that leaves a receiver registered fails here.
    EXPECT_EQ(registry->NotifyCount(), 0);
    registry->Clear();
    registry->Open();
  }
};

TEST_F(Seeds, ExecuteFillsTheBagAndNotifiesTheRegistry) {
  TSeedItems& items = *SeedListItems();
  auto* seed = TSeedItem::Make<TRecordingSeed>(items, u"Invoices");
  seed->SetCaption(u"Invoices list");
  std::vector<String> log;
  const Ref<TSeedReceiver> receiver = NewRef<TSeedReceiver>(&log, u"r");
  SeedListItems()->AddNotify(Ref<ISeed>(receiver));
  // AddNotify sends saRefresh to the new receiver straight away.
  EXPECT_EQ(log, std::vector<String>{u"r:2"});  // saRefresh once, at once

  Ref<IMiscParams> given = CreateMiscParams();
  given->AddValue(u"SeedName", TypedValue::From(String(u"Other")));
  // The caller's bag brings its own SeedName and a false Seed.Name.
  given->AddValue(u"Seed.Name", TypedValue::From(String(u"Fake")));
  EXPECT_TRUE(seed->Execute(given));
  ASSERT_EQ(seed->Runs, 1);
  const Ref<IMiscParams>& p = seed->LastParams;
  // The seed runs with a new bag rather than the caller's.
  EXPECT_NE(p.Get(), given.Get());
  EXPECT_EQ(p->ItemOfName(u"SeedName")->AsString(), u"Other");
  // Seed.* items are overwritten with the seed's own values, while the caller's other items pass
  // through.
  EXPECT_EQ(p->ItemOfName(u"Seed.Name")->AsString(), u"Invoices");
  EXPECT_EQ(p->ItemOfName(u"Seed.ClassName")->AsString(), seed->ClassName());
  EXPECT_EQ(p->ItemOfName(u"Seed.Caption")->AsString(), u"Invoices list");
  EXPECT_EQ(p->ItemOfName(u"Seeds")->GetAsObject(), &items);
  EXPECT_TRUE(p->IsExist(u"Session"));
  EXPECT_EQ(given->ItemOfName(u"Seed.Name")->AsString(), u"Fake");  // the caller's bag is untouched
  EXPECT_EQ(log.back(), u"r:3");                                    // saExecute
  // The registry's receivers are handed yet another copy, not the seed's bag.
  EXPECT_NE(receiver->Seen.Get(), p.Get());                         // receivers get a copy
  SeedListItems()->RemoveNotify(Ref<ISeed>(receiver));
  EXPECT_EQ(SeedListItems()->NotifyCount(), 0);
}

TEST_F(Seeds, AsyncReturnsAtOnceAndRunsOnALaterTurnUnlessTheSeedIsFreed) {
  TSeedItems& items = *SeedListItems();
  auto* seed = TSeedItem::Make<TRecordingSeed>(items, u"Later");
  // The answer is false, yet the asynchronous Execute below returns true because it only queues
  // the run.
  seed->Answer = false;
  // The name is matched without regard to case, and the bag is built from parallel name and value
  // arrays.
  EXPECT_TRUE(items.Execute(u"later", {u"Async"}, {TypedValue::From(true)}));
  EXPECT_EQ(seed->Runs, 0);
  DrainSeedQueue();
  EXPECT_EQ(seed->Runs, 1);
  // Freed before its turn: the queued run is withdrawn.
  EXPECT_TRUE(seed->Execute(CreateMiscParamsFromArrays({u"Async"}, {TypedValue::From(true)}, String())));
  // Deleting the seed withdraws its queued run, so the drain below must not touch the freed seed.
  items.Delete(items.IndexOf(seed));
  DrainSeedQueue();
  EXPECT_EQ(items.Count(), 0);
}

// Holds the main form's redraw while it runs, and raises when asked to.
class TLockingSeed : public TRecordingSeed {
 public:
  using TRecordingSeed::TRecordingSeed;
  // Set during the run to the main form's redraw hold count.
  int32_t HoldsSeen = -1;
  bool Raise = false;

 protected:
  // Asks Execute to hold the main form's redraw around DoExecute.
  bool DoGetLockRedraw() override { return true; }
  void DoExecute(const Ref<IMiscParams>& vParams, bool& vResult) override {
    HoldsSeen = MainFormRedrawHolds();
    if (Raise) throw EzelException(u"seed failed");
    TRecordingSeed::DoExecute(vParams, vResult);
  }
};

TEST_F(Seeds, RedrawIsHeldWhileTheSeedRunsAndAnExceptionReachesTheCaller) {
  auto* seed = TSeedItem::Make<TLockingSeed>(*SeedListItems(), u"Locking");
  const int32_t before = MainFormRedrawHolds();
  EXPECT_TRUE(seed->Execute());
  // The hold is taken once for the length of the run.
  EXPECT_EQ(seed->HoldsSeen, before + 1);
  seed->Raise = true;
  EXPECT_THROW(seed->Execute(), EzelException);
  // After the exception reaches the caller, the hold count is back to its value before the run.
  EXPECT_EQ(MainFormRedrawHolds(), before);
}

TEST_F(Seeds, FindActiveAndAccessLevels) {
  TSeedItems& items = *SeedListItems();
  auto* seed = TSeedItem::Make<TRecordingSeed>(items, u"Reports");
  // Find ignores case; an empty name finds nothing, and running an empty or unknown name returns
  // false.
  EXPECT_EQ(items.Find(u"rEPORTS"), seed);
  EXPECT_EQ(items.Find(u""), nullptr);
  EXPECT_FALSE(items.Execute(u"", nullptr));
  EXPECT_FALSE(items.Execute(u"Unknown", nullptr));
  seed->SetAccessLevel(2);
  // The seed's level 2 is above the collection's level 1, so it is inactive and its Execute is
  // refused.
  items.SetAccessLevel(1);
  EXPECT_FALSE(seed->Active());
  EXPECT_FALSE(seed->Execute());  // refused: access level
  items.SetAccessLevel(2);
  EXPECT_TRUE(seed->Active());
  // A closed collection makes its seeds inactive unless they carry doStayOnClose; doInternal hides
  // a seed even then.
  items.Close();
  EXPECT_TRUE(items.Closed());
  EXPECT_FALSE(seed->Active());
  seed->SetOptions(TSeedOptions{doStayOnClose});
  EXPECT_TRUE(seed->Active());
  seed->SetOptions(TSeedOptions{doStayOnClose, doInternal});
  EXPECT_FALSE(seed->Active());
  // Active only decides visibility; Execute still runs the hidden seed, making one run so far.
  EXPECT_TRUE(seed->Execute());  // visibility is not a right
  seed->SetOptions(TSeedOptions{doMain});
  // ExecuteMainSeed runs the seed marked doMain, the second run in all.
  items.ExecuteMainSeed(nullptr);
  EXPECT_EQ(seed->Runs, 2);
}

TEST_F(Seeds, RefusedSeedsDoNotRunByNameOrDirectly) {
  TSeedItems& items = *SeedListItems();
  bool enabled = false;
  // The lambda captures enabled by reference, so flipping the local changes the answer on the next
  // call.
  auto* disabled = TSeedItem::Make<TRecordingSeed>(items, u"Disabled", [&] { return enabled; });
  auto* guarded = TSeedItem::Make<TRecordingSeed>(items, u"Invoices");
  guarded->SetPrivilege(u"Print");
  EXPECT_FALSE(items.Execute(u"Disabled", nullptr));
  enabled = true;
  EXPECT_TRUE(items.Execute(u"Disabled", nullptr));
  EXPECT_EQ(disabled->Runs, 1);

  // With no grants installed, the privilege is not checked at all.
  EXPECT_TRUE(guarded->Execute());  // no grants installed: no grant check
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  // Empty grants refuse the privilege both by name and directly, and even an asynchronous call is
  // refused at once; each refusal writes one log line.
  SetUserGrants(grants.get());
  const size_t before = GetLogger()->PendingLines().size();
  EXPECT_FALSE(items.Execute(u"invoices", nullptr));
  EXPECT_FALSE(guarded->Execute(CreateMiscParamsFromArrays({u"Async"}, {TypedValue::From(true)}, String())));
  const std::vector<String> lines = GetLogger()->PendingLines();
  ASSERT_EQ(lines.size(), before + 2);  // one line per refusal
  EXPECT_EQ(lines.back(), u"Seed Invoices refused: not granted Print");
  // A grant under "seed name.privilege" allows the run.
  grants->SetSecurity(u"Invoices.Print", gsAllow);
  EXPECT_TRUE(items.Execute(u"Invoices", nullptr));
  // A deny on the bare privilege name refuses the run even though the qualified grant still allows
  // it.
  grants->SetSecurity(u"Print", gsDeny);
  EXPECT_FALSE(guarded->Execute());
  DrainSeedQueue();
  // Two runs, at the first direct call and at the allowed call by name; the drain shows that the
  // refused asynchronous call queued nothing.
  EXPECT_EQ(guarded->Runs, 2);
  SetUserGrants(nullptr);
}

// An "Async" run checks the rights again on its turn: a grant withdrawn (or a user logged off)
// in between stops it.
TEST_F(Seeds, AnAsyncRunIsRefusedWhenItsGrantIsWithdrawnBeforeItsTurn) {
  auto* seed = TSeedItem::Make<TRecordingSeed>(*SeedListItems(), u"Invoices");
  seed->SetPrivilege(u"Print");
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Invoices.Print", gsAllow);
  SetUserGrants(grants.get());
  const Ref<IMiscParams> async = CreateMiscParamsFromArrays({u"Async"}, {TypedValue::From(true)}, String());
  // The call is accepted while the grant allows it, and the run is queued.
  ASSERT_TRUE(seed->Execute(async));
  grants->SetSecurity(u"Invoices.Print", gsDeny);
  const size_t before = GetLogger()->PendingLines().size();
  // The rights are checked again when the queued run gets its turn: the seed does not run and one
  // refusal line is logged.
  DrainSeedQueue();
  EXPECT_EQ(seed->Runs, 0);
  ASSERT_EQ(GetLogger()->PendingLines().size(), before + 1);
  EXPECT_EQ(GetLogger()->PendingLines().back(), u"Seed Invoices refused: not granted Print");

  // With the grant back, a new queued run goes through.
  grants->SetSecurity(u"Invoices.Print", gsAllow);
  ASSERT_TRUE(seed->Execute(async));
  DrainSeedQueue();
  EXPECT_EQ(seed->Runs, 1);
  SetUserGrants(nullptr);
}

TEST_F(Seeds, ChainsKeyTipsPathsIconsAndShortcutTexts) {
  TSeedItems& items = *SeedListItems();
  auto* seed = TSeedItem::Make<TRecordingSeed>(items, u"Sales");
  seed->SetCaption(u"Sales");
  // Chains are split at semicolons and commas; "ab,c" gives the chains "ab" and "c", so chain "a"
  // does not match it.
  seed->SetChains(u"A; b");
  auto* other = TSeedItem::Make<TRecordingSeed>(items, u"Other");
  other->SetChains(u"ab,c");
  std::vector<std::pair<String, bool>> added;
  // The handler gets each item that BuildChainMenu adds; every item except the separator must be
  // tagged with the matching seed.
  MenuHolder()->SetOnAddMenuItem([&](TComponent*, TMenuItemWrapper* item, bool flat) {
    added.emplace_back(item->Caption, flat);
    if (item->Caption != u"-") {
      EXPECT_EQ(item->TagObject, seed);
    }
  });
  // Chain matching ignores case: "a" and "B" both find Sales after a flat separator.
  for (const String& chain : {String(u"a"), String(u"B")}) {
    added.clear();
    EXPECT_TRUE(items.BuildChainMenu(chain, nullptr));
    EXPECT_EQ(added, (std::vector<std::pair<String, bool>>{{u"-", true}, {u"Sales", true}}));
  }
  added.clear();
  // With no match the result is false, but the separator has already been added.
  EXPECT_FALSE(items.BuildChainMenu(u"z", nullptr));
  EXPECT_EQ(added.size(), 1u);  // the separator in any case
  MenuHolder()->SetOnAddMenuItem(nullptr);

  struct TTip {
    String caption, tip;
  };
  for (const TTip& t :
       std::vector<TTip>{{u"الفواتير", u"فو"}, {u"Sales", u"Sa"}, {u"S", u"S"}, {u"ال", u""}}) {
    seed->SetCaption(t.caption);
    EXPECT_EQ(seed->KeyTip(), t.tip) << SeedUtf8(t.caption);
  }

  // The arguments are name, caption, parent name and options.
  auto* outer = TSeedItem::Make<TSubMenuSeed>(items, u"Outer", u"Outer menu", u"", TSeedOptions{});
  // The parent name in lower case still finds Outer, and the seed reports itself as a submenu.
  auto* inner = TSeedItem::Make<TSubMenuSeed>(items, u"Inner", u"Inner menu", u"outer", TSeedOptions{});
  EXPECT_TRUE(inner->SubMenu());
  // Path joins the parents' captions from the top down with " -> "; a seed without a parent has an
  // empty path.
  EXPECT_EQ(outer->Path(), u"");
  seed->SetParent(u"Outer");
  EXPECT_EQ(seed->Path(), u"Outer menu");
  seed->SetParent(u"Inner");
  EXPECT_EQ(seed->Path(), u"Outer menu -> Inner menu");
  // Outer and Inner now name each other as parent; the walk stops rather than looping and still
  // returns some text.
  outer->SetParent(u"Inner");  // a loop ends the walk
  EXPECT_FALSE(seed->Path().empty());

  auto* bare = TSeedItem::Make<TRecordingSeed>(items, u"");
  // With no lookup installed, the icon index is -1.
  EXPECT_EQ(bare->GetIconIndex(), -1);
  int lookups = 0;
  // The lookup gets the seed's name and a fallback name, which is "SubMenu" for submenu seeds.
  SetIconIndexLookup([&](const String& name, const String& fallback) {
    ++lookups;
    return name == u"Sales" ? 7 : fallback == u"SubMenu" ? 3 : -1;
  });
  EXPECT_EQ(bare->GetIconIndex(), -1);
  EXPECT_EQ(seed->GetIconIndex(), 7);
  EXPECT_EQ(seed->GetIconIndex(), 7);
  EXPECT_EQ(inner->GetIconIndex(), 3);
  // Only two lookups: the seed with an empty name never asks, and the second query for Sales uses
  // the result saved by the first.
  EXPECT_EQ(lookups, 2);
  SetIconIndexLookup(nullptr);

  seed->SetShortCut(scCtrl | 'S');
  // The default shortcut is kept apart from the current one and formats on its own.
  seed->SetDefShortCut(scShift | scAlt | 0x72);
  EXPECT_EQ(seed->ShortCutText(), u"Ctrl+S");
  // The text survives a round trip through TextToShortCut and ShortCutToText, whatever the case of
  // the input.
  EXPECT_EQ(seed->ShortCutText(), ShortCutToText(TextToShortCut(u"ctrl+s")));
  EXPECT_EQ(seed->DefShortCutText(), u"Shift+Alt+F3");
  seed->SetShortCut(0);
  // A zero shortcut gives empty text.
  EXPECT_EQ(seed->ShortCutText(), u"");
}

TEST_F(Seeds, CreateNewCopiesTheRecordAndPrivilegeListCopiesTheGlobalMembers) {
  TSeedItems& items = *SeedListItems();
  auto* sub =
      TSeedItem::Make<TSubMenuSeed>(items, u"Sub", u"Caption", u"Root", TSeedOptions{doSeparatorAfter});
  // The With* calls return the seed, so they can be chained.
  sub->WithGroup(u"G")->WithImage(u"icon");
  sub->SetPrivilege(u"Docs");
  Owned<TSeedItems> capsules = New<TSeedItems>();
  // CreateNew adds the copy to the given collection, which the copy then reports as its Seeds.
  TSeedItem* copy = sub->CreateNew(*capsules);
  ASSERT_EQ(capsules->Count(), 1);
  EXPECT_EQ(copy->Seeds(), capsules.get());
  EXPECT_EQ(copy->ClassName(), sub->ClassName());
  EXPECT_EQ(copy->Caption(), u"Caption");
  EXPECT_EQ(copy->IconName(), u"icon");
  // doSubMenu is present although only doSeparatorAfter was passed in.
  EXPECT_TRUE(copy->Options().Contains(doSubMenu));
  EXPECT_EQ(static_cast<TSubMenuSeed*>(copy)->Group(), u"G");

  TPrivileges& global = *Privileges();
  TPrivilege::Create(global, u"Docs.Print", u"Docs", u"Print docs");
  TPrivilege::Create(global, u"Docs.Edit", u"Docs", u"");
  // The list is built from the global privileges that belong to the seed's privilege "Docs"; two
  // of them match here.
  TCustomPrivileges& list = sub->PrivilegeList();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0)->Name(), u"Docs.Print");
  EXPECT_EQ(list.GetItem(0)->StoredTitle(), u"Print docs");
  EXPECT_TRUE(list.GetItem(0)->IsGroup());
  // A second call returns the same list object.
  EXPECT_EQ(&sub->PrivilegeList(), &list);
  // The global privileges are shared, so they are cleared for later tests.
  global.Clear();
}

TEST(Privileges, GroupsListTheirMembersAndKeepThemWhenFreed) {
  Owned<TPrivileges> list = New<TPrivileges>();
  TPrivilege* member = TPrivilege::Create(*list, u"Print", u"Reports", u"");
  // Create also adds the group "Reports" after the member.
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0), member);
  TPrivilege* group = list->GetItem(1);
  EXPECT_EQ(group->Name(), u"Reports");
  EXPECT_TRUE(group->IsGroup());
  EXPECT_FALSE(member->IsGroup());
  ASSERT_EQ(group->Items().Count(), 1);
  EXPECT_EQ(group->Items().GetItem(0), member);
  // Privilege lookup by name is case-sensitive, unlike seed lookup.
  EXPECT_EQ(list->Find(u"print"), nullptr);
  EXPECT_EQ(list->Find(u"Print"), member);
  // With no title set, the title is the name.
  EXPECT_EQ(member->Title(), u"Print");
  member->SetTitle(u"Print it");
  EXPECT_EQ(member->Title(), u"Print it");
  Owned<TUserPrivilege> user = New<TUserPrivilege>();
  user->SetName(u"U");
  user->SetTitle(u"ignored");
  // A user privilege's title is always its name; SetTitle has no effect on it.
  EXPECT_EQ(user->Title(), u"U");

  list->Add(u"Print");
  // Adding an existing name does not add a second entry.
  EXPECT_EQ(list->Count(), 2);
  list->Join(u"Reports", u"Print");
  list->Join(u"Reports", u"Print");
  // Join does not check for repeats: one member plus two joins gives three entries.
  EXPECT_EQ(group->Items().Count(), 3);
  // Join with unknown names creates both the member and the group.
  list->Join(u"Other", u"New");
  EXPECT_EQ(list->Find(u"New")->Group(), u"Other");
  EXPECT_EQ(list->Find(u"Other")->Items().Count(), 1);

  list->Delete(group);
  // Freeing the group leaves its member in the list.
  EXPECT_EQ(list->Find(u"Print"), member);
  // A member freed first leaves its group's list.
  TPrivilege* other = list->Find(u"Other");
  list->Delete(list->Find(u"New"));
  EXPECT_EQ(other->Items().Count(), 0);
  list->CreateItems({u"X", u"Y"});
  // Privileges made with CreateItems have no group.
  EXPECT_EQ(list->Find(u"Y")->Group(), u"");
}

TEST_F(Seeds, RegistryReceiversAreAskedLastFirstAndMayRefuseClosing) {
  std::vector<String> log;
  TSeedListItems& registry = *SeedListItems();
  const Ref<ISeed> first = NewRef<TSeedReceiver>(&log, u"first");
  const Ref<ISeed> refuse = NewRef<TSeedReceiver>(&log, u"second", false);
  registry.AddNotify(first);
  registry.AddNotify(refuse);
  log.clear();
  // Receivers are asked last-first; the refusing one stops the close before the first receiver is
  // asked, and the registry stays open.
  EXPECT_FALSE(registry.Close());
  EXPECT_FALSE(registry.Closed());
  EXPECT_EQ(log, std::vector<String>{u"second:1"});
  registry.RemoveNotify(refuse);
  log.clear();
  EXPECT_TRUE(registry.Close());
  // Reload asks the receivers about closing as well, so the first receiver logs action 1 a second
  // time.
  registry.Reload();
  EXPECT_EQ(log, (std::vector<String>{u"first:1", u"first:1"}));
  registry.Open();
  // The receiver is removed here so the fixture's NotifyCount check passes.
  registry.RemoveNotify(first);
}

TEST(Eventer, ProcessQueuesAndTheWalkStopsAtTheHandler) {
  DrainSeedQueue();
  TzelEventer& eventer = *Eventer();
  std::vector<String> log;
  const Ref<IEventer> a = NewRef<TEventReceiver>(&log, u"a");
  const Ref<IEventer> b = NewRef<TEventReceiver>(&log, u"b", true);
  const Ref<IEventer> c = NewRef<TEventReceiver>(&log, u"c");
  eventer.Add(a);
  // Process only queues the broadcast; nothing is delivered until the queue runs.
  eventer.Process(u"Saved", 5);
  EXPECT_TRUE(log.empty());  // later, from the queue
  // The receiver list is read when the job runs, so b and c are included.
  eventer.Add(b);            // added before the job runs: included
  eventer.Add(c);
  DrainSeedQueue();
  // b marks the event handled, so c is never asked.
  EXPECT_EQ(log, (std::vector<String>{u"a:Saved5", u"b:Saved5"}));

  EXPECT_FALSE(eventer.Get(7));
  eventer.Remove(a);
  eventer.Remove(b);
  eventer.Remove(c);
  EXPECT_EQ(eventer.Count(), 0);
}

// A receiver that leaves (or frees the eventer) while it is asked: the others registered when the
// broadcast began are still asked, each once.
class TLeavingReceiver : public TInterfacedObject, public IEventer {
 public:
  // It keeps a pointer to the owning pointer, so it can free the eventer in the middle of a
  // broadcast.
  TLeavingReceiver(std::vector<String>* log, Owned<TzelEventer>* owner) : FLog(log), FOwner(owner) {}
  void ProcessEvent(const String& vEvent, const Ref<IMiscParams>&, bool&) override {
    FLog->push_back(u"leaving:" + vEvent);
    // Once the eventer is gone, there is nothing left to leave.
    if (FOwner->get() == nullptr) return;
    (*FOwner)->Remove(Ref<IEventer>(this));
    // On "Free" it frees the eventer while the broadcast is still walking.
    if (vEvent == u"Free") FOwner->reset();
  }

 private:
  std::vector<String>* FLog;
  Owned<TzelEventer>* FOwner;
};

TEST(Eventer, AReceiverLeavingOrFreeingTheEventerDuringTheWalkSkipsNoOther) {
  DrainSeedQueue();
  for (const char16_t* event : {u"Leave", u"Free"}) {
    std::vector<String> log;
    Owned<TzelEventer> eventer = New<TzelEventer>();
    const Ref<IEventer> leaving = NewRef<TLeavingReceiver>(&log, &eventer);
    const Ref<IEventer> b = NewRef<TEventReceiver>(&log, u"b");
    const Ref<IEventer> c = NewRef<TEventReceiver>(&log, u"c");
    eventer->Add(leaving);
    eventer->Add(b);
    eventer->Add(c);
    eventer->Process(event, 1);
    DrainSeedQueue();
    const String e = event;
    // In both cases b and c are still asked, each once, after the leaving receiver.
    EXPECT_EQ(log, (std::vector<String>{u"leaving:" + e, u"b:" + e + u"1", u"c:" + e + u"1"}));
    if (eventer) {
      // After "Leave" the eventer survives, holding only b and c.
      EXPECT_EQ(eventer->Count(), 2);
    }
  }
}

TEST(MenuHolder, HandsDescriptionsToItsHandlerAndIsMadeAnewAfterItIsFreed) {
  TMenuHolder* holder = MenuHolder();
  holder->SetOnAddMenuItem(nullptr);
  // With no handler, AddMenuItem adds nothing to the popup menu.
  holder->AddMenuItem(u"Copy", u"");
  EXPECT_EQ(holder->PopupMenu()->ComponentCount(), 0);
  // With no popup-menu class set, Popup returns without showing anything.
  holder->Popup(nullptr, 1, 2);  // no popup-menu class: nothing

  struct TSeen {
    String caption, name, parent;
    bool flat, sub;
    int32_t shortCut;
  };
  std::vector<TSeen> seen;
  TComponent* root = nullptr;
  holder->SetOnAddMenuItem([&](TComponent* r, TMenuItemWrapper* item, bool flat) {
    root = r;
    seen.push_back({item->Caption, item->ItemName, item->ParentName, flat, item->SubMenu, item->ShortCut});
  });
  // The caption is translated, so "msgCopy" arrives as "Copy".
  holder->AddMenuItem(u"msgCopy", u"");
  holder->AddSubMenuItem(u"More", u"more", u"");
  // An item placed under a parent is not flat and keeps its parent name and shortcut.
  holder->AddMenuItem(u"Paste", nullptr, u"paste", u"more", false, nullptr, scCtrl | 'V');
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(root, holder->PopupMenu());
  EXPECT_EQ(seen[0].caption, u"Copy");  // translated: the message prefix goes
  EXPECT_TRUE(seen[0].flat);
  EXPECT_TRUE(seen[1].sub);
  EXPECT_EQ(seen[1].name, u"more");
  EXPECT_FALSE(seen[2].flat);
  EXPECT_EQ(seen[2].parent, u"more");
  EXPECT_EQ(seen[2].shortCut, scCtrl | 'V');

  TComponent* before = holder->PopupMenu();
  // Clear frees the holder's components, and PopupMenu then builds a new menu on demand.
  holder->Clear();
  EXPECT_EQ(holder->ComponentCount(), 0);
  EXPECT_NE(holder->PopupMenu(), nullptr);
  (void)before;  // freed: only its absence from the holder can be compared

  int popups = 0;
  // The class is a factory for the menu and a function that shows it at the given point.
  SetPopupMenuClass({[] { return New<TComponent>(); },
                     [&](TComponent* menu, TComponent*, int32_t x, int32_t y) {
                       EXPECT_EQ(menu, MenuHolder()->PopupMenu());
                       // The point is passed on unchanged: 1 + 2.
                       EXPECT_EQ(x + y, 3);
                       ++popups;
                     }});
  holder->Clear();
  holder->Popup(nullptr, 1, 2);
  EXPECT_EQ(popups, 1);
  // An empty class is set again so later code finds none.
  SetPopupMenuClass({});

  FreeMenuHolder();
  TMenuHolder* again = MenuHolder();
  ASSERT_NE(again, nullptr);
  // FreeMenuHolder drops the holder, and the next MenuHolder call makes a new one without the old
  // handler.
  EXPECT_FALSE(again->OnAddMenuItem());  // a new holder, without the old handler
}

}  // namespace
}  // namespace vantrel
