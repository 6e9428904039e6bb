// The poll thread and its hand-over to the main (UI) thread, without windows: the service's state
// at start, the baseline, which rows are greeted, failures that do not end polling, and the stop.
// The service and its state are scripted here; tests/tray_forms runs the real ones.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/MainQueue.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"
#include "tray/trayCheck.h"
#include "tray/trayServices.h"
#include "tray_fixtures.h"

using namespace vantrel;
using namespace vantrel::testing_tray;

namespace {

// What the scripted service answers: the state, then the row (or a failure) of each read.
struct TScriptedService {
  std::mutex Lock;
  std::vector<uint32_t> States{SERVICE_RUNNING};  // the last one repeats
  int32_t RowID = 0;
  bool Fail = false;
  std::atomic<int> StateCalls{0};
  std::atomic<int> Reads{0};

  void SetRow(int32_t id) {
    const std::lock_guard<std::mutex> lock(Lock);
    RowID = id;
  }
  void SetFail(bool fail) {
    const std::lock_guard<std::mutex> lock(Lock);
    Fail = fail;
  }
  uint32_t State() {
    const std::lock_guard<std::mutex> lock(Lock);
    const size_t at = size_t(StateCalls++);
    return States[std::min(at, States.size() - 1)];
  }
  TwynLastData Read() {
    ++Reads;
    const std::lock_guard<std::mutex> lock(Lock);
    if (Fail) throw std::runtime_error("stream size = 0");
    TwynLastData row;
    row.ID = RowID;
    row.Name = u"Ali";
    row.Barcode = u"0007";
    return row;
  }
};

struct TPollRun {
  TScriptedService Service;
  std::vector<int32_t> Greeted;
  int NotWorking = 0;
  Owned<TCheckThread> Thread;

  void Start(uint32_t periodMs = 20) {
    TCheckSettings settings;
    settings.PeriodMs = periodMs;
    settings.ServiceState = [this] { return Service.State(); };
    settings.ReadRow = [this] { return Service.Read(); };
    TCheckEvents events;
    events.OnNewRow = [this](const TwynLastData& row) {
      EXPECT_TRUE(IsMainThread());
      Greeted.push_back(row.ID);
    };
    events.OnNotWorking = [this] {
      EXPECT_TRUE(IsMainThread());
      ++NotWorking;
    };
    Thread = New<TCheckThread>(settings, std::move(events));
  }
  // Runs the main thread's queue until `done` (false when the wait ran out).
  template <class F>
  bool PumpUntil(F done, int timeoutMs = kTrayWaitMs) {
    for (const uint64_t until = NowMs() + uint64_t(timeoutMs); !done();) {
      if (NowMs() > until) return false;
      CheckSynchronize(5);
    }
    return true;
  }
  // At least `reads` more reads with their hand-overs run (a read starts only after the hand-over
  // of the one before it has run).
  bool PumpReads(int reads) {
    const int target = Service.Reads + reads + 1;
    return PumpUntil([&] { return Service.Reads >= target; });
  }
};

TEST(TrayPolling, TheStoredRowIsOnlyRememberedANewOneGreetedOnce) {
  TPollRun run;
  run.Service.SetRow(5);
  run.Start();
  ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->Watching(); }));
  ASSERT_TRUE(run.PumpReads(3));
  EXPECT_TRUE(run.Greeted.empty());
  EXPECT_EQ(run.Thread->Data().ID, 5);
  run.Service.SetRow(6);
  ASSERT_TRUE(run.PumpReads(3));
  EXPECT_EQ(run.Greeted, (std::vector<int32_t>{6}));
  run.Service.SetRow(3);  // a smaller ID (the database made anew) still differs
  ASSERT_TRUE(run.PumpReads(3));
  EXPECT_EQ(run.Greeted, (std::vector<int32_t>{6, 3}));
  EXPECT_EQ(run.NotWorking, 0);
}

TEST(TrayPolling, ServiceDownThenUpIsSilentThenTheFirstNewRowGreeted) {
  TPollRun run;
  run.Service.SetRow(4);
  run.Start();
  ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->Watching(); }));
  run.Service.SetRow(0);  // no connection: the cleared record
  ASSERT_TRUE(run.PumpReads(3));
  EXPECT_TRUE(run.Greeted.empty());
  EXPECT_EQ(run.Thread->Data().ID, 4);  // a failed exchange leaves the record
  run.Service.SetRow(4);
  ASSERT_TRUE(run.PumpReads(2));
  EXPECT_TRUE(run.Greeted.empty());
  run.Service.SetRow(5);
  ASSERT_TRUE(run.PumpReads(2));
  EXPECT_EQ(run.Greeted, (std::vector<int32_t>{5}));
}

TEST(TrayPolling, FailedReadsKeepPollingAndAreLoggedOnceWhenTheyStartAndEnd) {
  TTrayFolder logs;
  ASSERT_TRUE(logs.Made());
  ::setenv("LOGS_DIRECTORY", logs.Path().c_str(), 1);
  TPollRun run;
  run.Service.SetRow(9);
  run.Service.SetFail(true);  // the baseline fails: the cleared record
  run.Start();
  ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->Watching(); }));
  EXPECT_EQ(run.Thread->Data().ID, 0);
  ASSERT_TRUE(run.PumpReads(5));  // every poll raises; polling goes on
  EXPECT_TRUE(run.Greeted.empty());
  run.Service.SetFail(false);
  ASSERT_TRUE(run.PumpReads(3));
  EXPECT_EQ(run.Greeted, (std::vector<int32_t>{9}));  // the newest row, though not new, greeted once
  run.Service.SetFail(true);
  ASSERT_TRUE(run.PumpReads(2));
  run.Thread.reset();
  test_support::DrainPool();
  const std::vector<String> entries = test_support::FileLogEntriesUnder(logs.Path());
  ::unsetenv("LOGS_DIRECTORY");
  EXPECT_EQ(entries,
            (std::vector<String>{u"Reading the newest attendance failed: stream size = 0; polling goes on",
                                 u"The newest attendance is read again",
                                 u"Reading the newest attendance failed: stream size = 0; polling goes on"}));
}

TEST(TrayPolling, ServiceStateAtStart) {
  struct Case {
    const char* name;
    std::vector<uint32_t> states;
    int notWorking;
    bool polls;
  };
  const Case cases[] = {
      {"stopped", {SERVICE_STOPPED}, 1, false},
      {"none", {0}, 1, false},
      {"stopping", {SERVICE_STOP_PENDING}, 1, false},
      {"starting then running", {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING}, 0, true},
      {"starting then failed", {SERVICE_START_PENDING, SERVICE_STOPPED}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPollRun run;
    run.Service.States = c.states;
    run.Service.SetRow(2);
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.NotWorking > 0 || run.Thread->Watching(); }));
    if (c.polls) {
      run.Service.SetRow(3);
      ASSERT_TRUE(run.PumpReads(2));
      EXPECT_EQ(run.Greeted, (std::vector<int32_t>{3}));
      EXPECT_EQ(run.Service.StateCalls, int(c.states.size()));
    } else {
      run.Thread->WaitFor();  // it ended by itself
      CheckSynchronize(0);
      EXPECT_EQ(run.Service.Reads, 0);  // no connection, ever
    }
    EXPECT_EQ(run.NotWorking, c.notWorking);
  }
}

TEST(TrayPolling, FreeingTheThreadStopsItsWaitAndDropsItsHandOver) {
  TPollRun run;
  run.Service.SetRow(1);
  run.Start(600000);  // a period nobody waits out
  ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->Watching(); }));
  run.Thread.reset();  // the wait ends at once; WaitFor runs the queue meanwhile
  run.Service.States = {SERVICE_START_PENDING};
  run.Service.StateCalls = 0;
  run.Start(600000);  // asking again only after the period
  ASSERT_TRUE(run.PumpUntil([&] { return run.Service.StateCalls > 0; }));
  run.Thread.reset();
  EXPECT_LE(run.Service.Reads, 2);  // the first run's baseline and first poll at most
  EXPECT_EQ(run.NotWorking, 0);
}

TEST(TrayGreeting, ByteForByte) {
  TwynLastData row;
  row.ID = 1;
  row.Barcode = u"123";
  row.Name = u"Ann";
  row.Date = EncodeDateTime(2024, 3, 5, 9, 7, 0, 0);
  EXPECT_EQ(GreetingText(row), u"Wellcome\r123 \u2013 Ann\r2024\u201303\u201305 09:07");
  row.Barcode = u"%s";
  row.Name = u"%d %%";
  EXPECT_EQ(GreetingText(row), u"Wellcome\r%s \u2013 %d %%\r2024\u201303\u201305 09:07");
}

TEST(TrayServiceState, UnitStatesAsStateNumbers) {
  const std::string missing = TPrivateBus::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TPrivateBus bus;
  std::string error;
  ASSERT_TRUE(bus.Start(error)) << error;
  const std::pair<const char*, uint32_t> cases[] = {
      {"loaded active running", 4},    {"loaded activating start", 2}, {"loaded deactivating stop", 3},
      {"loaded inactive dead", 1},     {"loaded failed failed", 1},    {"not-found inactive dead", 0},
      {"loaded reloading running", 4},
  };
  for (const auto& [state, expected] : cases) {
    bus.SetState(state);
    EXPECT_EQ(GetServiceState(String(), u"VantrelService"), expected) << state;
  }
  bus.SetState("loaded active running");
  EXPECT_TRUE(IsLocalServiceRunning(u"VantrelService"));
  EXPECT_TRUE(IsServiceRunning(String(), u"VantrelService"));
  EXPECT_EQ(GetServiceState(u"other-host", u"VantrelService"), 0u);  // only this machine is asked
  EXPECT_FALSE(IsServiceRunning(u"other-host", u"VantrelService"));
  EXPECT_EQ(GetServiceState(String(), u"OtherService"), 0u);
}

}  // namespace
