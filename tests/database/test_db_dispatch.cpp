// Notification dispatch and reconnection over a recording engine: listens counted per channel,
// newest-first dispatch, handled notifications, duplicate names, a failing listen, Reconnect.
#include <gtest/gtest.h>

#include "db_fixtures.h"

namespace vantrel {
namespace {

// Records the listen calls; serves the queued notifications; can fail a listen or be broken.
class TDispatchFakeConnection : public testing_db::TFakeConnection {
 public:
  // Each listen, unlisten and receive call in order, as "listen <channel>", "unlisten <channel>"
  // or "receive"; tests compare it with DispatchCalls.
  std::vector<String> Calls;
  // The next ReceiveNotifications hands each pair out once, as a line with a TDBNotifySender
  // holding the sender, then clears the list.
  std::vector<std::pair<String, int32_t>> Pending;  // "channel=payload", sender
  bool FailListen = false;
  // What TestConnected reports; the Reconnect test switches it to make the connection look down or
  // repaired.
  bool Usable = true;

  void StartListen(const String& vChannel) override {
    Calls.push_back(u"listen " + vChannel);
    // The call is recorded before the throw, so a refused listen still shows in Calls.
    if (FailListen) throw Exception(u"listen refused");
  }
  void StopListen(const String& vChannel) override { Calls.push_back(u"unlisten " + vChannel); }
  Owned<TStringList> ReceiveNotifications() override {
    Calls.push_back(u"receive");
    Owned<TStringList> list = New<TStringList>(true);
    for (const auto& [line, pid] : Pending) list->AddObject(line, Owned<TObject>(New<TDBNotifySender>(pid)));
    Pending.clear();
    return list;
  }
  bool TestConnected() override { return Usable; }
};

// Turns literals into Strings so that Calls or a handler's record can be compared in one
// expression.
std::vector<String> DispatchCalls(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* item : items) out.emplace_back(item);
  return out;
}

TEST(DBDispatchers, ListensOncePerChannelAndStopsAfterTheLastDispatcher) {
  auto db = New<TDispatchFakeConnection>();
  TDBDispatchers& d = *db->Dispatchers();
  d.RegisterDispatcher(u"first", u"jobs", nullptr);
  d.RegisterDispatcher(u"second", u"jobs", nullptr);
  // Two dispatchers on one channel give a single listen; the channel's entry counts both.
  EXPECT_EQ(db->Calls, DispatchCalls({u"listen jobs"}));
  EXPECT_EQ(d.Channels()->Find(u"jobs")->Count(), 2);
  d.UnregisterDispatcher(u"first");
  EXPECT_EQ(db->Calls, DispatchCalls({u"listen jobs"}));
  d.UnregisterDispatcher(u"nobody");  // nothing
  d.UnregisterDispatcher(u"second");
  // Only the removal of the channel's last dispatcher unlistens it; the unknown name "nobody"
  // changed nothing.
  EXPECT_EQ(db->Calls, DispatchCalls({u"listen jobs", u"unlisten jobs"}));
  EXPECT_EQ(d.Channels()->Count(), 0);
  EXPECT_EQ(d.Count(), 0);
}

TEST(DBDispatchers, LetterCaseMakesTwoChannelsButOneNotificationReachesBoth) {
  auto db = New<TDispatchFakeConnection>();
  TDBDispatchers& d = *db->Dispatchers();
  std::vector<String> seen;
  d.RegisterDispatcher(u"upper", u"Jobs",
                       [&](const String& p, TObject*, bool&) { seen.push_back(u"upper " + p); });
  d.RegisterDispatcher(u"lower", u"jobs",
                       [&](const String& p, TObject*, bool&) { seen.push_back(u"lower " + p); });
  // Channels are told apart by letter case, so "Jobs" and "jobs" are each listened.
  EXPECT_EQ(db->Calls, DispatchCalls({u"listen Jobs", u"listen jobs"}));
  EXPECT_EQ(d.Channels()->Count(), 2);
  db->Pending = {{u"jobs=x", 7}};
  d.Process();
  // The one notification on "jobs" still reaches the dispatcher of "Jobs", in registration order:
  // upper, then lower.
  EXPECT_EQ(seen, DispatchCalls({u"upper x", u"lower x"}));
}

TEST(DBDispatchers, DispatchesNewestFirstAndAHandledOneDropsItsChannel) {
  for (const bool handleA3 : {false, true}) {
    SCOPED_TRACE(handleA3);
    auto db = New<TDispatchFakeConnection>();
    std::vector<String> seen;
    std::vector<int32_t> senders;
    auto record = [&](const char16_t* who) {
      return [&, who](const String& payload, TObject* object, bool& handled) {
        seen.push_back(String(who) + u"/" + payload);
        // -1 marks a notification that came without a sender object.
        senders.push_back(object ? static_cast<TDBNotifySender*>(object)->ProcessID : -1);
        if (handleA3 && payload == u"3") handled = true;
      };
    };
    db->Dispatchers()->RegisterDispatcher(u"on a", u"a", record(u"a"));
    db->Dispatchers()->RegisterDispatcher(u"on b", u"b", record(u"b"));
    // Dispatch runs newest first: a=3, then b=2, then a=1; when the a=3 handler sets handled, the
    // older a=1 is dropped while b=2 on the other channel still arrives.
    db->Pending = {{u"a=1", 11}, {u"b=2", 12}, {u"a=3", 13}};
    db->Dispatchers()->Process();
    if (handleA3) {
      EXPECT_EQ(seen, DispatchCalls({u"a/3", u"b/2"}));
      EXPECT_EQ(senders, (std::vector<int32_t>{13, 12}));
    } else {
      EXPECT_EQ(seen, DispatchCalls({u"a/3", u"b/2", u"a/1"}));
      EXPECT_EQ(senders, (std::vector<int32_t>{13, 12, 11}));
    }
  }
}

TEST(DBDispatchers, NoEngineCallWithoutDispatchers) {
  auto db = New<TDispatchFakeConnection>();
  db->Pending = {{u"a=1", 1}};
  db->Dispatchers()->Process();
  // With no dispatcher registered, Process does not even ask for notifications, so the Pending
  // entry stays unread.
  EXPECT_TRUE(db->Calls.empty());
  // A payload holding "=" keeps it; a handler may unregister itself while it runs.
  String got;
  db->Dispatchers()->RegisterDispatcher(u"once", u"a", [&](const String& p, TObject*, bool&) {
    got = p;
    db->Dispatchers()->UnregisterDispatcher(u"once");
  });
  db->Pending = {{u"a=x=y", 1}};
  db->Dispatchers()->Process();
  // Only the first "=" separates channel from payload: "a=x=y" gives channel a and payload "x=y".
  EXPECT_EQ(got, u"x=y");
  EXPECT_EQ(db->Dispatchers()->Count(), 0);
}

TEST(DBDispatchers, HandlersMayUnregisterDispatchersOrFreeTheConnection) {
  // A one-shot handler unregistering itself: the next dispatcher of the channel still gets the
  // notification; one unregistered by an earlier handler is not called any more.
  auto db = New<TDispatchFakeConnection>();
  std::vector<String> seen;
  TDBDispatchers& d = *db->Dispatchers();
  d.RegisterDispatcher(u"once", u"a", [&](const String& p, TObject*, bool&) {
    seen.push_back(u"once " + p);
    d.UnregisterDispatcher(u"once");
    d.UnregisterDispatcher(u"gone");
  });
  d.RegisterDispatcher(u"gone", u"a",
                       [&](const String& p, TObject*, bool&) { seen.push_back(u"gone " + p); });
  d.RegisterDispatcher(u"stays", u"a",
                       [&](const String& p, TObject*, bool&) { seen.push_back(u"stays " + p); });
  db->Pending = {{u"a=1", 1}, {u"a=2", 1}};
  d.Process();
  // The newest a=2 comes first: "once" runs, unregistering itself and "gone", so "gone" is skipped
  // and "stays" gets 2; a=1 then reaches only "stays".
  EXPECT_EQ(seen, DispatchCalls({u"once 2", u"stays 2", u"stays 1"}));

  // A handler freeing the connection (and so the registry) ends Process at once.
  Owned<TDispatchFakeConnection> doomed = New<TDispatchFakeConnection>();
  seen.clear();
  doomed->Dispatchers()->RegisterDispatcher(u"closer", u"a", [&](const String& p, TObject*, bool&) {
    seen.push_back(u"closer " + p);
    // Frees the connection, and with it the registry, while Process is still running on it.
    doomed.reset();
  });
  doomed->Dispatchers()->RegisterDispatcher(
      u"after", u"a", [&](const String& p, TObject*, bool&) { seen.push_back(u"after " + p); });
  doomed->Pending = {{u"a=1", 1}, {u"b=2", 1}};
  // The raw pointer carries the call, since doomed is null once the handler has run.
  TDispatchFakeConnection* raw = doomed.get();
  raw->Dispatchers()->Process();
  EXPECT_EQ(doomed, nullptr);
  // "after" never runs for a=1, and the b=2 notification is not dispatched at all.
  EXPECT_EQ(seen, DispatchCalls({u"closer 1"}));
}

TEST(DBDispatchers, DuplicateNameAndFailingListenLeaveNothingRegistered) {
  auto db = New<TDispatchFakeConnection>();
  TDBDispatchers& d = *db->Dispatchers();
  d.RegisterDispatcher(u"one", u"a", nullptr);
  try {
    // A name already registered raises "duplicate name" even on another channel, and no channel b
    // is created.
    d.RegisterDispatcher(u"one", u"b", nullptr);
    FAIL() << "no raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"duplicate name");
  }
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(d.Channels()->Find(u"b"), nullptr);

  db->FailListen = true;
  // The refused listen undoes both the dispatcher and its channel entry.
  EXPECT_THROW(d.RegisterDispatcher(u"two", u"c", nullptr), Exception);
  EXPECT_EQ(d.Find(u"two"), nullptr);
  EXPECT_EQ(d.Channels()->Find(u"c"), nullptr);
  // A second dispatcher on a listened channel does not listen again, so it cannot fail.
  d.RegisterDispatcher(u"three", u"a", nullptr);
  EXPECT_EQ(d.Channels()->Find(u"a")->Count(), 2);
}

// The handler of ReconnectWithAndWithoutAHandler: repairs the connection (or raises).
TDispatchFakeConnection* gDispatchRepairTarget = nullptr;
bool gDispatchRepairRaises = false;
int gDispatchRepairCalls = 0;
// Counts its calls, checks that the connection is marked reconnecting while it runs, then either
// throws or makes the target usable again.
void DispatchRepair(TqucSQLConnection& connection) {
  ++gDispatchRepairCalls;
  EXPECT_TRUE(connection.IsReconnecting());
  if (gDispatchRepairRaises) throw Exception(u"still down");
  gDispatchRepairTarget->Usable = true;
}

TEST(DBReconnect, WithAndWithoutAHandler) {
  auto db = New<TDispatchFakeConnection>();
  ASSERT_EQ(GetReconnectHandler(), nullptr);
  // Reconnect does nothing while TestConnected reports true.
  db->Reconnect();  // usable: nothing
  EXPECT_FALSE(db->IsReconnecting());
  db->Usable = false;
  // Without a handler, an unusable connection only gets the reconnecting mark.
  db->Reconnect();  // no handler: only the mark
  EXPECT_TRUE(db->IsReconnecting());

  gDispatchRepairTarget = db.get();
  SetReconnectHandler(&DispatchRepair);
  gDispatchRepairRaises = true;
  // A throwing handler leaves the mark set and its exception reaches the caller.
  EXPECT_THROW(db->Reconnect(), Exception);
  EXPECT_TRUE(db->IsReconnecting());
  gDispatchRepairRaises = false;
  db->Reconnect();
  EXPECT_FALSE(db->IsReconnecting());
  // One failed and one successful repair.
  EXPECT_EQ(gDispatchRepairCalls, 2);
  db->Reconnect();  // usable again: the handler is not called
  EXPECT_EQ(gDispatchRepairCalls, 2);
  // The handler is global; clearing it keeps the null check at the start of this test true for
  // other runs.
  SetReconnectHandler(nullptr);
}

}  // namespace
}  // namespace vantrel
