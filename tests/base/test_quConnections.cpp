// Connection threads: the hook loop, numbering across owners, registering with the owner and
// ending connections that race with their owner.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/quConnections.h"

using namespace vantrel;

namespace {

class TTestOwner : public TquConnections {
 public:
  using TquConnections::EndConnections;
};

// Connected for `rounds` calls of Process; Process raises on the rounds listed in `failOn`.
class TTestConnection : public TquConnection {
 public:
  TTestConnection(TquConnections* owner, int rounds, std::vector<int> failOn = {})
      : TquConnection(owner), FRounds(rounds), FFailOn(std::move(failOn)) {}

  std::vector<String> Calls() {
    std::lock_guard<std::mutex> guard(FLogLock);
    return FCalls;
  }
  std::atomic<bool> Forever{false};  // stays connected until terminated

 protected:
  bool GetConnected() override { return Forever.load() || FDone < FRounds; }
  void Created() override { Log(u"Created"); }
  void Prepare() override { Log(u"Prepare"); }
  void Process() override {
    const int round = FDone++;
    Log(u"Process");
    for (int f : FFailOn)
      if (f == round) throw Exception(u"fail " + IntToStr(round));
    if (Forever.load()) Sleep(1);
  }
  void HandleException(const Exception& e) override { Log(u"Handle:" + e.Message()); }
  void Unprepare() override { Log(u"Unprepare"); }

 private:
  void Log(const String& s) {
    std::lock_guard<std::mutex> guard(FLogLock);
    FCalls.push_back(s);
  }
  std::atomic<int> FDone{0};
  const int FRounds;
  const std::vector<int> FFailOn;
  std::mutex FLogLock;
  std::vector<String> FCalls;
};

TEST(quConnection, HookLoop) {
  struct Case {
    const char* what;
    int rounds;
    std::vector<int> failOn;
    std::vector<String> calls;
  };
  const std::vector<Case> cases = {
      {"never connected", 0, {}, {u"Created", u"Prepare", u"Unprepare"}},
      {"two rounds", 2, {}, {u"Created", u"Prepare", u"Process", u"Process", u"Unprepare"}},
      {"exception goes on",
       3,
       {1},
       {u"Created", u"Prepare", u"Process", u"Process", u"Handle:fail 1", u"Process", u"Unprepare"}},
  };
  for (const auto& c : cases) {
    for (bool withOwner : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (withOwner ? " owned" : ""));
      auto owner = New<TTestOwner>();
      auto connection = New<TTestConnection>(withOwner ? owner.get() : nullptr, c.rounds, c.failOn);
      connection->Start();
      connection->WaitFor();
      EXPECT_EQ(connection->Calls(), c.calls);
      EXPECT_EQ(connection->FatalException(), nullptr);
      // FreeOnTerminate off: an owned connection stays listed for its owner to end.
      EXPECT_EQ(owner->Count(), withOwner ? 1 : 0);
      if (withOwner) owner->Remove(connection.get());
    }
  }
}

TEST(quConnection, NumbersComeFromOneSequenceAcrossOwners) {
  auto a = New<TTestOwner>();
  auto b = New<TTestOwner>();
  std::vector<Owned<TTestConnection>> connections;
  for (TTestOwner* owner : {a.get(), b.get(), a.get()}) {
    connections.push_back(New<TTestConnection>(owner, 0));
    connections.back()->SetID(99);  // replaced when the thread runs
  }
  const int32_t base = ConnectionCounter.load();
  for (auto& c : connections) {  // one after the other: the numbers follow the start order
    c->Start();
    c->WaitFor();
  }
  for (size_t i = 0; i < connections.size(); ++i) EXPECT_EQ(connections[i]->ID(), base + 1 + int32_t(i));
  for (auto& c : connections) c->Owner()->Remove(c.get());
}

TEST(quConnections, EndConnectionsEndsListedAndSelfFreeingConnectionsOnce) {
  // Connections that end by themselves (FreeOnTerminate on, removing themselves) race with the
  // owner ending the listed ones; every connection is ended exactly once and none is lost.
  for (int round = 0; round < 20; ++round) {
    auto owner = New<TTestOwner>();
    std::vector<TTestConnection*> started;
    for (int i = 0; i < 8; ++i) {
      auto c = New<TTestConnection>(owner.get(), i % 2 ? 1 : 0);
      c->Forever.store(i % 3 == 0);
      c->SetFreeOnTerminate(true);
      c->Start();
      (void)c.release();  // the running thread frees itself (FreeOnTerminate)
    }
    owner->EndConnections();
    EXPECT_EQ(owner->Count(), 0);
    EXPECT_EQ(owner->AliveCount(), 0);
    // A connection created after the owner closed terminates itself at once.
    auto late = New<TTestConnection>(owner.get(), 0);
    late->Forever.store(true);
    late->Start();
    late->WaitFor();
    EXPECT_EQ(late->Calls(), (std::vector<String>{u"Created", u"Prepare", u"Unprepare"}));
    owner->Remove(late.get());
  }
}

}  // namespace
