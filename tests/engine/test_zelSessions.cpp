// Sessions (capsules, connect and disconnect, favourites, logos, run) and the cache list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_core.h"
#include "engine/zelEngines_recent.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_params.h"
#include "framework/zelUtils.h"

namespace vantrel {
namespace {

// Receives one word per hook call from THookSession, in call order. SetUp clears it, and the tests
// clear it again just before the step they check, so only that step's hooks are compared.
std::vector<std::string> gSessionLog;

// A seed that records the object it is handed under the "Session" parameter. The Run check
// compares that object with the session.
class TSessionSeed : public TSeedItem {
 public:
  explicit TSessionSeed(const String& vName) : TSeedItem(vName, nullptr) {}
  // Static, so it is shared by every instance, including copies made through NewInstance. The
  // favourites test sets it to nullptr before Run so a value left over from earlier cannot satisfy
  // the check.
  static inline TObject* SeenSession = nullptr;

 protected:
  // When the bag has no "Session" item, SeenSession is left as it was.
  void DoExecute(const Ref<IMiscParams>& vParams, bool&) override {
    if (IParamItem* item = vParams->ItemOfName(u"Session")) SeenSession = item->GetAsObject();
  }
  Owned<TSeedItem> NewInstance(const String& vName) const override { return New<TSessionSeed>(vName); }
};

// Each hook appends its word to gSessionLog. The answers of DoConnect and DoDisconnect come from
// the public flags, so a test can make either step succeed or fail.
class THookSession : public TzelSession {
 public:
  bool ConnectAnswer = true;
  bool DisconnectAnswer = true;
  // When set, CheckSeed rejects the seed named SessionSecond. The first test uses this to show
  // that the capsules reloaded after a failed Connect lose that seed.
  bool RefuseSecond = false;

 protected:
  // Only ever clears vAccept, so for every other seed the decision passed in stands.
  void CheckSeed(TSeedItem* vSeed, bool& vAccept) override {
    if (RefuseSecond && vSeed->Name() == u"SessionSecond") vAccept = false;
  }
  bool DoConnect(IMiscParams*) override {
    gSessionLog.push_back("connect");
    return ConnectAnswer;
  }
  bool DoDisconnect() override {
    gSessionLog.push_back("disconnect");
    return DisconnectAnswer;
  }
  void CapsulesLoaded() override { gSessionLog.push_back("loaded"); }
  void DoReload() override { gSessionLog.push_back("reload"); }
  void Disconnected() override { gSessionLog.push_back("disconnected"); }
  // Logs, then defers to the base. The favourites test gets only one "favorites" entry after two
  // Favorites() calls, which shows the set is built once and kept.
  Owned<TzelFavoriteItems> CreateFavorites() override {
    gSessionLog.push_back("favorites");
    return TzelSession::CreateFavorites();
  }
};

// A seed-list receiver that answers false to saClose. While it is registered, the second test
// expects Disconnect to return false and the session to stay connected.
class TRefusingReceiver : public TInterfacedObject, public ISeed {
 public:
  void DoSeedsAction(TSeedsAction vAction, const Ref<IMiscParams>&, bool& vResult) override {
    if (vAction == saClose) vResult = false;
  }
};

// Counts ReleaseCache calls in a static counter. The cache test resets the counter to 0 before
// adding items.
class TCountedCache : public TzelCacheItem {
 public:
  using TzelCacheItem::TzelCacheItem;
  static inline int Released = 0;

 protected:
  void ReleaseCache() noexcept override { ++Released; }
};

// The clock the cache list reads once SetCacheTickSource(&FakeTick) is installed; tests move time
// by assigning it.
uint32_t gFakeTick = 0;
uint32_t FakeTick() { return gFakeTick; }

// A connect bag holding DBName and DBHost. In the first test, the successful Connect with this bag
// adds exactly one recent item.
Ref<IMiscParams> SessionConnectBag() {
  return CreateMiscParamsFromArrays({u"DBName", u"DBHost"},
                                    {TypedValue::From(String(u"sessdb")), TypedValue::From(String(u"h"))},
                                    String());
}

class Sessions : public ::testing::Test {
 protected:
  // Adds two seeds to the global seed list; only First is given doMain. Recents are emptied so the
  // recent-item counts start at 0.
  void SetUp() override {
    gSessionLog.clear();
    First = TSeedItem::Make<TSessionSeed>(*SeedListItems(), u"SessionFirst");
    First->SetOptions(TSeedOptions{doMain});
    Second = TSeedItem::Make<TSessionSeed>(*SeedListItems(), u"SessionSecond");
    RecentItems()->Clear();
  }
  // Undoes every piece of global state SetUp or the tests touch: the seeds, recents, caches and
  // the tick source. Without this, one test's state would leak into the next.
  void TearDown() override {
    SeedListItems()->Remove(First);
    SeedListItems()->Remove(Second);
    RecentItems()->Clear();
    Caches()->Clear();
    SetCacheTickSource(nullptr);
  }
  TSessionSeed* First = nullptr;
  TSessionSeed* Second = nullptr;
};

// After DoConnect returns false, the expected log is connect, loaded, reload: the capsules are
// reloaded even though the connection failed.
TEST_F(Sessions, AFailedConnectStillReloadsAndRecordsNothing) {
  auto session = New<THookSession>();
  // Building the session alone logs "loaded", and at that point SessionSecond is still among its
  // capsules.
  EXPECT_EQ(gSessionLog, std::vector<std::string>{"loaded"});
  EXPECT_NE(session->Capsules()->Find(u"SessionSecond"), nullptr);
  session->RefuseSecond = true;
  session->ConnectAnswer = false;
  // The cache added here is expected to be gone after the failed Connect, so a connect attempt
  // empties the cache list even when it fails.
  Caches()->Add(New<TCountedCache>(u"g"));
  gSessionLog.clear();
  EXPECT_FALSE(session->Connect(SessionConnectBag().Get()));
  EXPECT_EQ(gSessionLog, (std::vector<std::string>{"connect", "loaded", "reload"}));
  EXPECT_EQ(session->Capsules()->Find(u"SessionSecond"), nullptr);
  EXPECT_EQ(Caches()->Count(), 0);
  EXPECT_EQ(RecentItems()->Count(), 0);

  // The same bag with ConnectAnswer true records one recent item and leaves the capsules open.
  session->ConnectAnswer = true;
  EXPECT_TRUE(session->Connect(SessionConnectBag().Get()));
  EXPECT_EQ(RecentItems()->Count(), 1);
  EXPECT_FALSE(session->Capsules()->Closed());
}

TEST_F(Sessions, ARefusedCloseKeepsTheConnectionAndDisconnectWhenDisconnectedCallsNoHook) {
  auto session = New<THookSession>();
  // Disconnect on a session that was never connected returns true, and a second call logs nothing:
  // no hook runs while already disconnected.
  EXPECT_TRUE(session->Disconnect());
  gSessionLog.clear();
  EXPECT_TRUE(session->Disconnect());
  EXPECT_TRUE(gSessionLog.empty());

  ASSERT_TRUE(session->Connect(nullptr));
  // With the refusing receiver registered, Connect on an already connected session still returns
  // true without running either hook, while Disconnect is refused and the session stays connected.
  const Ref<ISeed> refusing(new TRefusingReceiver);
  SeedListItems()->AddNotify(refusing);
  gSessionLog.clear();
  EXPECT_TRUE(session->Connect(nullptr));
  EXPECT_TRUE(gSessionLog.empty());  // neither DoDisconnect nor DoConnect
  EXPECT_FALSE(session->Disconnect());
  EXPECT_TRUE(session->Connected());
  SeedListItems()->RemoveNotify(refusing);

  // The receiver is gone now, so only DoDisconnect decides. A false answer keeps the session
  // connected, and "disconnected" follows only a DoDisconnect that returned true.
  session->DisconnectAnswer = false;
  EXPECT_FALSE(session->Disconnect());
  EXPECT_TRUE(session->Connected());
  session->DisconnectAnswer = true;
  gSessionLog.clear();
  EXPECT_TRUE(session->Disconnect());
  EXPECT_EQ(gSessionLog, (std::vector<std::string>{"disconnect", "disconnected"}));
}

TEST_F(Sessions, FavoritesOnceRunLogosPrivilegesAndTheCoresList) {
  auto session = New<THookSession>();
  gSessionLog.clear();
  TzelFavoriteItems* favorites = session->Favorites();
  EXPECT_EQ(session->Favorites(), favorites);
  EXPECT_EQ(favorites->Session(), session.get());
  EXPECT_EQ(gSessionLog, std::vector<std::string>{"favorites"});
  // The session's Guid is 32 characters long.
  EXPECT_EQ(session->Guid().size(), 32u);

  TSessionSeed::SeenSession = nullptr;
  // Run hands the session to the seeds under "Session", which TSessionSeed stores in SeenSession.
  session->Run();
  EXPECT_EQ(TSessionSeed::SeenSession, session.get());

  Owned<TCustomPrivileges> privileges = session->EnumPrivilege();
  EXPECT_EQ(privileges->Count(), 0);

  // A 2 by 1 PNG sent as Base64 sets AppLogo. An empty string keeps the previous logo, Base64 of a
  // GIF header clears it, and text that is not Base64 leaves UserLogo null.
  auto image = New<TzelImage>(2, 1);
  image->SetPixel(0, 0, 0xFF112233);
  const TBytes png = SavePngImage(*image);
  session->UpdateAppLogo(EncodeBase64(png.data(), int64_t(png.size())));
  ASSERT_NE(session->AppLogo(), nullptr);
  EXPECT_EQ(session->AppLogo()->Width(), 2);
  session->UpdateAppLogo(u"");
  EXPECT_NE(session->AppLogo(), nullptr);
  session->UpdateAppLogo(EncodeBase64("GIF89a", 6));
  EXPECT_EQ(session->AppLogo(), nullptr);
  session->UpdateUserLogo(u"!!not base64!!");
  EXPECT_EQ(session->UserLogo(), nullptr);

  // A session in the core's list leaves it when freed; Close frees it through the list.
  TzelSessions* list = Core()->Sessions();
  // The list holds the session. Close runs disconnect and then disconnected, and removes the
  // session from the list, so the count drops by one.
  const TListIndex index = list->Add(New<THookSession>());
  TzelSession* listed = list->GetItem(index);
  ASSERT_TRUE(listed->Connect(nullptr));
  const int32_t before = list->Count();
  gSessionLog.clear();
  listed->Close();
  EXPECT_EQ(list->Count(), before - 1);
  EXPECT_EQ(gSessionLog, (std::vector<std::string>{"disconnect", "disconnected"}));
}

// The second start is 0xFFFFF000 (4294963200). Adding 9999 wraps past 2^32 to 5903, yet the item
// is still valid there, and at 5904 (10000 ticks) it is not. Age is therefore measured modulo
// 2^32.
TEST_F(Sessions, CachesExpireAfterTenSecondsAcrossTheWrapAndGroupsAreExact) {
  SetCacheTickSource(&FakeTick);
  const uint32_t starts[] = {1000u, 0xFFFFF000u};
  for (const uint32_t start : starts) {
    gFakeTick = start;
    auto item = New<TzelCacheItem>(u"g");
    EXPECT_EQ(item->Tick(), start);
    gFakeTick = start + 9999u;
    EXPECT_TRUE(item->IsValid()) << start;
    gFakeTick = start + 10000u;
    EXPECT_FALSE(item->IsValid()) << start;
  }

  gFakeTick = 0;
  TCountedCache::Released = 0;
  // DeleteGroup matches the group name case-sensitively: only the two "Group" items go, "group"
  // stays, and ReleaseCache runs once for each deleted item.
  Caches()->Add(New<TCountedCache>(u"Group"));
  Caches()->Add(New<TCountedCache>(u"group"));
  Caches()->Add(New<TCountedCache>(u"Group"));
  Caches()->DeleteGroup(u"Group");
  ASSERT_EQ(Caches()->Count(), 1);
  EXPECT_EQ(Caches()->GetItem(0)->Group(), u"group");
  EXPECT_EQ(TCountedCache::Released, 2);
  // At tick 12000, "group" (added at 0) is 12000 ticks old and expires, while "new" (added at
  // 5000) is only 7000 ticks old and stays.
  gFakeTick = 5000;
  Caches()->Add(New<TCountedCache>(u"new"));
  gFakeTick = 12000;
  Caches()->DeleteInvalid();
  ASSERT_EQ(Caches()->Count(), 1);
  EXPECT_EQ(Caches()->GetItem(0)->Group(), u"new");
}

}  // namespace
}  // namespace vantrel
