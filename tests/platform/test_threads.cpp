// Threads, the main-thread queue and the synchronisation objects. GoogleTest runs these on the
// process's main thread, which the queue module recorded at start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"
#include "platform/Threads.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// Services the queue until `done` (a guard against hanging, not a timing assertion).
void PumpUntil(const std::function<bool()>& done) {
  // Sixty seconds only bounds a hung test. A failed ASSERT inside this helper returns from
  // PumpUntil alone, so the calling test goes on and its own checks then report the calls that
  // never ran.
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    ASSERT_LT(Clock::now(), giveUp) << "the queue never delivered";
    // Each pass services the queue once and then asks the predicate again, so `done` is read on
    // this thread only between servicing rounds.
    CheckSynchronize(20);
  }
}

// Returns the message of an E thrown by f, or a marker text when f returns normally. An exception
// of any other type passes out to the caller, so a wrong exception class fails the test instead of
// being compared as text.
template <class E>
String RaisedMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

// A thread made of lambdas; freeing it ends the thread while the lambdas still exist.
class TLambdaThread : public TThread {
 public:
  using Body = std::function<void(TLambdaThread&)>;
  // The hook and the destroyed callback are optional and are checked before each call; `suspended`
  // is handed straight to TThread.
  TLambdaThread(bool suspended, Body body, std::function<void()> hook = {},
                std::function<void()> destroyed = {})
      : TThread(suspended),
        FBody(std::move(body)),
        FHook(std::move(hook)),
        FDestroyed(std::move(destroyed)) {}
  // The destructor body runs before the members and the TThread base are torn down, so a test can
  // signal from here that the object is being freed.
  ~TLambdaThread() override {
    if (FDestroyed) FDestroyed();
  }
  using TThread::ForceQueue;
  using TThread::Queue;
  using TThread::Synchronize;

 protected:
  // The body receives the thread object so it can poll Terminated and call the protected queue
  // methods made public above.
  void Execute() override { FBody(*this); }
  // The tests expect this hook to run once however many times Terminate is called, and also when
  // the thread never started.
  void TerminatedSet() override {
    if (FHook) FHook();
  }

 private:
  Body FBody;
  std::function<void()> FHook;
  std::function<void()> FDestroyed;
};

// Leftover calls are drained before each test so nothing queued by an earlier test runs inside
// this one. TearDown first clears the wake hook and error handler, which capture a test's locals
// by reference, and only then drains.
class ThreadsQueue : public ::testing::Test {
 protected:
  void SetUp() override { Drain(); }
  void TearDown() override {
    SetMainQueueWakeHook(nullptr);
    SetQueuedCallErrorHandler(nullptr);
    Drain();
  }
  // CheckSynchronize returns true while it ran something, so the loop ends on the first round that
  // found nothing to run.
  static void Drain() {
    while (CheckSynchronize(0)) {
    }
  }
};
using ThreadsThread = ThreadsQueue;

}  // namespace

// ---- the main-thread queue ---------------------------------------------------------------------

TEST_F(ThreadsQueue, MainThreadIdentity) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(CurrentThreadID(), MainThreadID());
  // The process's main thread is not a TThread object, so CurrentThread has nothing to return for
  // it.
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  bool workerIsMain = true;
  TThreadID workerID = 0;
  // A plain std::thread reports its own identity, and the join comes before the captured values
  // are read.
  std::thread([&] {
    workerIsMain = IsMainThread();
    workerID = CurrentThreadID();
  }).join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_NE(workerID, CurrentThreadID());
  // The test expects a running thread's ID to differ from 0, which is the value ThreadID reports
  // before Start.
  EXPECT_NE(workerID, 0u);

  // SetMainThread moves the role; give it back afterwards.
  std::thread([] { SetMainThread(); }).join();
  // The role moved to a thread that has already exited, so this thread now fails the main-thread
  // check and CheckSynchronize raises EThread.
  EXPECT_FALSE(IsMainThread());
  EXPECT_EQ(RaisedMessage<EThread>([] { CheckSynchronize(0); }),
            u"CheckSynchronize must be called on the main thread");
  // Takes the role back; without this, later tests and the fixture's Drain would raise on this
  // thread.
  SetMainThread();
  EXPECT_TRUE(IsMainThread());
}

// One call per round: the caller can look at its own state between the calls of a backlog.
TEST_F(ThreadsQueue, CheckSynchronizeOneRunsTheOldestCallOnly) {
  std::string ran;
  // ForceQueue defers even on the main thread, so all three calls wait in the order a, b, c.
  for (const char* name : {"a", "b", "c"}) ForceQueue([&ran, name] { ran += name; });
  for (const char* expected : {"a", "ab", "abc"}) {
    // Each call runs only the oldest pending call: after the first round `ran` holds "a", after
    // the third "abc", and the fourth finds nothing.
    EXPECT_TRUE(CheckSynchronizeOne(0));
    EXPECT_EQ(ran, expected);
  }
  EXPECT_FALSE(CheckSynchronizeOne(0));
}

TEST_F(ThreadsQueue, CallsFromSeveralThreadsRunInQueueOrder) {
  // Tickets are t*1000+i and kCalls stays below 1000, so each ticket is unique; for example,
  // thread 2's call 7 is 2007.
  constexpr int kThreads = 4, kCalls = 250;
  std::mutex queueing;           // makes "queue order" observable
  std::vector<int> queued, ran;  // `ran` is touched on the main thread only
  std::atomic<int> wakes{0}, offMain{0};
  // The fixture clears this hook in TearDown because it captures `wakes` by reference.
  SetMainQueueWakeHook([&] { ++wakes; });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Holding the lock across both the push and Queue makes `queued` record the exact order in
        // which calls entered the main queue, and `ran` must then match it.
        std::lock_guard<std::mutex> guard(queueing);
        const int ticket = t * 1000 + i;
        queued.push_back(ticket);
        Queue([&ran, &offMain, ticket] {
          if (!IsMainThread()) ++offMain;
          ran.push_back(ticket);
        });
      }
    });
  // Pumping before the joins lets the test work whether Queue returns at once or waits for its
  // call to run.
  PumpUntil([&] { return ran.size() == size_t(kThreads * kCalls); });
  for (auto& w : workers) w.join();
  EXPECT_EQ(ran, queued);
  EXPECT_EQ(offMain.load(), 0);
  EXPECT_EQ(wakes.load(), kThreads * kCalls);  // the wake-up hook hears every queued call
  // -1 means nothing is left pending. In the other tests 0 means a call is due now, and a positive
  // value counts milliseconds until a delayed call.
  EXPECT_EQ(MainQueueWaitTime(), -1);
}

TEST_F(ThreadsQueue, RemoveQueuedEventsWithdrawsAnOwnersCalls) {
  int a = 0, b = 0;
  std::vector<std::string> ran;
  // The use count shows whether a withdrawn closure was destroyed: it is 2 while the a2 call holds
  // its copy and 1 after removal.
  auto captured = std::make_shared<int>(0);
  ForceQueue([&] { ran.push_back("a1"); }, &a);
  ForceQueue([&] { ran.push_back("b1"); }, &b);
  ForceQueue([&, captured] { ran.push_back("a2"); }, &a);
  ForceQueue([&] { ran.push_back("free"); });
  // This call is delayed and owned by &a. It must be withdrawn too, or the final wait time would
  // be positive instead of -1.
  ForceQueue([&] { ran.push_back("a3"); }, &a, 60000);  // delayed calls go too
  // A running call may withdraw calls queued after it (as a server does while stopping).
  ForceQueue([&] {
    ran.push_back("stop b");
    // This runs after b1 has already run, so only b2, queued later, is left to withdraw.
    RemoveQueuedEvents(&b);
  });
  ForceQueue([&] { ran.push_back("b2"); }, &b);
  EXPECT_EQ(captured.use_count(), 2);

  // Drops a1, a2 and a3 before any round runs.
  RemoveQueuedEvents(&a);
  RemoveQueuedEvents(nullptr);  // calls tied to nothing stay
  EXPECT_EQ(captured.use_count(), 1) << "a withdrawn call must free what it captured";
  // b1, the unowned call and the stop call are still due, so the wait is 0.
  EXPECT_EQ(MainQueueWaitTime(), 0);
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "free", "stop b"}));
  EXPECT_EQ(MainQueueWaitTime(), -1);
}

TEST_F(ThreadsQueue, DelayedCallRunsNotBeforeItIsDue) {
  constexpr auto kDelay = std::chrono::milliseconds(200);
  std::vector<int> ran;
  Clock::time_point ranAt;
  const auto queuedAt = Clock::now();
  // The delay argument is kDelay's millisecond count, 200.
  Queue([&] { ran.push_back(2), ranAt = Clock::now(); }, nullptr, uint32_t(kDelay.count()));
  ForceQueue([&] { ran.push_back(1); });
  EXPECT_TRUE(ran.empty()) << "a delayed or forced call never runs inline";
  // The forced call is due, so the wait is 0 even though the delayed call is not.
  EXPECT_EQ(MainQueueWaitTime(), 0);
  CheckSynchronize(0);
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran[0], 1);
  // On a slow run the delayed call may already have run in this round, so the wait is checked only
  // while that call is pending, and then lies between 1 and 200.
  if (ran.size() == 1) {
    const int32_t wait = MainQueueWaitTime();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, kDelay.count());
  }
  PumpUntil([&] { return ran.size() == 2; });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // The time is measured from before the Queue call, so the gap must reach the full 200 ms.
  EXPECT_GE(ranAt - queuedAt, kDelay);
}

TEST_F(ThreadsQueue, OnTheMainThreadSynchronizeAndQueueRunInline) {
  std::vector<int> ran;
  // On the main thread Synchronize and Queue run their call at once; only ForceQueue waits for the
  // next round.
  Synchronize([&] { ran.push_back(1); });
  Queue([&] { ran.push_back(2); });
  ForceQueue([&] { ran.push_back(3); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // An exception from an inline Synchronize reaches the caller with its own class and message.
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Synchronize([] { throw EConvertError(u"inline failure"); }); }),
            u"inline failure");
  CheckSynchronize(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  // A call that queues itself again runs once per round, so a round always ends.
  int rounds = 0;
  // Re-queues itself until rounds reaches 3. Each CheckSynchronize adds exactly one to rounds
  // instead of looping on the fresh call.
  std::function<void()> again = [&] {
    if (++rounds < 3) ForceQueue(again);
  };
  ForceQueue(again);
  for (int expected = 1; expected <= 3; ++expected) {
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(rounds, expected);
  }
  // The third run queued nothing again, so the fourth round finds nothing.
  EXPECT_FALSE(CheckSynchronize(0));
}

TEST_F(ThreadsQueue, SynchronizeFromAWorkerWhileTheMainLoopRuns) {
  std::vector<String> seen;  // main thread only
  std::vector<String> reported;
  // Receives exceptions thrown by queued calls. The synchronised call's exception reaches the
  // worker instead, as syncError shows.
  SetQueuedCallErrorHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const Exception& e) {
      reported.push_back(e.Message());
    }
  });
  String syncError, offMainError;
  size_t sizeSeenByWorker = 0;
  std::thread worker([&] {
    // Called from the worker, CheckSynchronize raises instead of servicing the queue.
    offMainError = RaisedMessage<EThread>([] { CheckSynchronize(0); });
    Queue([] { throw Exception(u"queued failure"); });  // reported, the loop goes on
    for (int i = 0; i < 3; ++i)
      Synchronize([&seen, i] {
        if (IsMainThread()) seen.push_back(IntToStr(i));
      });
    syncError = RaisedMessage<EConvertError>([] { Synchronize([] { throw EConvertError(u"bad value"); }); });
    // All three earlier synchronised calls have already run on the main thread, so this reads 3.
    Synchronize([&] { sizeSeenByWorker = seen.size(); });
    // Called from the worker, this ends RunMainLoop on the main thread, which lets the join below
    // proceed.
    StopMainLoop();
  });
  // Services queued and synchronised calls until StopMainLoop; the test hangs if the worker never
  // stops it.
  RunMainLoop();
  worker.join();
  EXPECT_EQ(seen, (std::vector<String>{u"0", u"1", u"2"}));
  EXPECT_EQ(syncError, u"bad value");
  EXPECT_EQ(sizeSeenByWorker, 3u);
  EXPECT_EQ(reported, (std::vector<String>{u"queued failure"}));
  EXPECT_EQ(offMainError, u"CheckSynchronize must be called on the main thread");

  StopMainLoop();  // a stop asked before the loop runs ends its next run at once
  RunMainLoop();
}

// ---- TThread -----------------------------------------------------------------------------------

TEST_F(ThreadsThread, TerminateRunsTheHookOnceAndWakesTheBody) {
  // Both events are manual-reset and start unset, going by the (manual, initial) arguments used in
  // the event tests.
  Scoped<TEvent> wake(true, false), running(true, false);
  std::atomic<int> hooks{0};
  std::atomic<bool> sawTerminated{false};
  std::atomic<TThread*> current{nullptr};
  auto thread = New<TLambdaThread>(
      false,
      [&](TLambdaThread& self) {
        current = TThread::CurrentThread();
        running.SetEvent();
        wake.WaitFor();
        // This is read only after the hook has set `wake`, so expecting true requires Terminated
        // to be set before the hook runs.
        sawTerminated = self.Terminated();
      },
      [&] {
        ++hooks;
        // The hook releases the body's wait, so Terminate itself is what lets the body reach its
        // Terminated check.
        wake.SetEvent();
      });
  // Waiting for `running` ensures the body has started, so the terminations below hit a running
  // thread and `current` is already set.
  ASSERT_EQ(running.WaitFor(60000), wrSignaled);
  // Two concurrent Terminate calls and a third after them must still call the hook once.
  std::thread other([&] { thread->Terminate(); });
  thread->Terminate();
  other.join();
  thread->Terminate();
  thread->WaitFor();
  EXPECT_EQ(hooks.load(), 1);
  EXPECT_TRUE(sawTerminated.load());
  EXPECT_TRUE(thread->Finished());
  // Inside Execute, CurrentThread returns the running TThread object.
  EXPECT_EQ(current.load(), thread.get());

  // Terminated before it starts: the hook runs, the body never does.
  std::atomic<bool> bodyRan{false};
  hooks = 0;
  auto early = New<TLambdaThread>(
      true, [&](TLambdaThread&) { bodyRan = true; }, [&] { ++hooks; });
  // Terminate on a suspended thread: the hook runs once, and Start then ends the thread without
  // calling the body.
  early->Terminate();
  early->Start();
  early->WaitFor();
  EXPECT_FALSE(bodyRan.load());
  EXPECT_EQ(hooks.load(), 1);
}

TEST_F(ThreadsThread, WaitForStartRulesAndFatalException) {
  std::atomic<bool> ran{false};
  String selfWait;
  // Created suspended, so the thread has not started and has ID 0 until Start.
  auto thread = New<TLambdaThread>(true, [&](TLambdaThread& self) {
    ran = true;
    // A thread waiting for itself raises instead of deadlocking.
    selfWait = RaisedMessage<EThread>([&] { self.WaitFor(); });
    // This escapes Execute. The thread keeps it as FatalException, and the WaitFor below returns
    // normally.
    throw EConvertError(u"thread failed");
  });
  EXPECT_FALSE(thread->Started());
  EXPECT_EQ(thread->ThreadID(), 0u);
  EXPECT_EQ(RaisedMessage<EThread>([&] { thread->WaitFor(); }), msg::SThreadWaitNotStarted);
  thread->Start();
  EXPECT_EQ(RaisedMessage<EThread>([&] { thread->Start(); }), msg::SThreadStartError);
  thread->WaitFor();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(selfWait, msg::SThreadWaitSelf);
  EXPECT_NE(thread->ThreadID(), CurrentThreadID());
  ASSERT_TRUE(thread->FatalException());
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { std::rethrow_exception(thread->FatalException()); }),
            u"thread failed");
  // Start still raises after the thread has finished.
  EXPECT_EQ(RaisedMessage<EThread>([&] { thread->Start(); }), msg::SThreadStartError);
}

TEST_F(ThreadsThread, FreeOnTerminateThreadFreesItselfAndDropsItsCalls) {
  Scoped<TEvent> release(true, false), destroyed(true, false);
  std::atomic<bool> queuedRan{false};
  // Created suspended so FreeOnTerminate is set before the body can run and finish.
  Owned<TLambdaThread> owned = New<TLambdaThread>(
      true,
      [&](TLambdaThread& self) {
        release.WaitFor();
        self.Queue([&] { queuedRan = true; });  // withdrawn when it frees itself
      },
      nullptr, [&] { destroyed.SetEvent(); });
  owned->SetFreeOnTerminate(true);
  owned->Start();
  // After Start the object is freed by the running thread, so `owned` gives it up to keep the
  // test's scope from freeing it again.
  TLambdaThread* thread = owned.release();  // the running thread frees itself (FreeOnTerminate)
  // Still blocked on `release`, so the object is alive here.
  EXPECT_EQ(RaisedMessage<EThread>([&] { thread->WaitFor(); }), msg::SThreadWaitFreeOnTerminate);
  release.SetEvent();
  // The destroyed callback fires in the destructor, so waiting for it ensures the self-free
  // happened before the queue is drained.
  ASSERT_EQ(destroyed.WaitFor(60000), wrSignaled);
  while (CheckSynchronize(0)) {
  }
  // The flag staying false shows the thread's queued call was withdrawn when the thread freed
  // itself.
  EXPECT_FALSE(queuedRan.load());
}

TEST_F(ThreadsThread, DestroyingARunningThreadTerminatesWaitsAndDropsItsCalls) {
  std::atomic<bool> ended{false};
  std::atomic<int> mainCalls{0};
  Scoped<TEvent> started(true, false);
  auto thread = New<TLambdaThread>(false, [&](TLambdaThread& self) {
    // This adds 100 where the synchronised call adds 1, so a nonzero total tells which call ran;
    // 101 would mean both ran.
    self.Queue([&] { mainCalls += 100; });
    started.SetEvent();
    self.Synchronize([&] { ++mainCalls; });  // nobody services the queue: withdrawn by the destructor
    while (!self.Terminated()) Sleep(1);
    ended = true;
  });
  ASSERT_EQ(started.WaitFor(60000), wrSignaled);
  thread.reset();  // on the main thread: must neither deadlock nor run the dying thread's calls
  // The destructor returned only after the body left its loop, so it terminated the thread and
  // waited for it.
  EXPECT_TRUE(ended.load());
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(mainCalls.load(), 0);
}

TEST_F(ThreadsThread, WaitForOnTheMainThreadRunsTheThreadsCalls) {
  std::vector<int> ran;  // main thread only
  auto thread = New<TLambdaThread>(false, [&](TLambdaThread& self) {
    self.Queue([&] { ran.push_back(1); });
    self.Synchronize([&] { ran.push_back(2); });  // would deadlock if WaitFor only blocked
    self.ForceQueue([&] { ran.push_back(3); }, 60000);
  });
  // Runs calls 1 and 2 in order while waiting. Call 3 is not due for 60 s and stays queued.
  thread->WaitFor();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // The pending delayed call keeps the wait positive.
  EXPECT_GT(MainQueueWaitTime(), 0);
  thread.reset();  // the delayed call belongs to the thread and goes with it
  while (CheckSynchronize(0)) {
  }
  // Still 1, 2: freeing the thread withdrew call 3, so draining has nothing of it to run.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// ---- synchronisation objects -------------------------------------------------------------------

TEST(ThreadsSync, EventResetModes) {
  // Steps: S SetEvent, R ResetEvent, s expect WaitFor(0) signalled, t expect it to time out.
  struct Case {
    bool manual, initial;
    const char* steps;
  };
  // Trace of auto, unset, "tSstSRt": the first wait times out; after SetEvent one wait succeeds
  // and consumes the signal, so the next times out; SetEvent followed by ResetEvent leaves nothing
  // to take.
  const Case cases[] = {
      {true, false, "tSssRt"},
      {false, false, "tSstSRt"},
      {true, true, "ssRt"},
      {false, true, "st"},
  };
  for (const Case& c : cases) {
    Scoped<TEvent> event(c.manual, c.initial);
    for (const char* step = c.steps; *step; ++step) {
      // Names the case and step index, for example "auto unset tSstSRt at 3", so a failing step
      // can be identified.
      SCOPED_TRACE(std::string(c.manual ? "manual " : "auto ") + (c.initial ? "set " : "unset ") + c.steps +
                   " at " + std::to_string(step - c.steps));
      switch (*step) {
        case 'S': event.SetEvent(); break;
        case 'R': event.ResetEvent(); break;
        case 's': EXPECT_EQ(event.WaitFor(0), wrSignaled); break;
        case 't': EXPECT_EQ(event.WaitFor(0), wrTimeout); break;
      }
    }
  }
  // An auto-reset event that is never set also times out on a non-zero wait.
  Scoped<TEvent> never(false, false);
  EXPECT_EQ(never.WaitFor(30), wrTimeout);

  // One SetEvent of a manual-reset event releases every waiter; each one of an auto-reset event
  // releases one.
  for (bool manual : {true, false}) {
    Scoped<TEvent> gate(manual, false);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        if (gate.WaitFor() == wrSignaled) ++passed;
      });
    // A manual event needs one SetEvent for all three waiters; an auto event needs three, one per
    // waiter.
    for (int i = 0; i < (manual ? 1 : 3); ++i) {
      // Spins until this SetEvent has released a waiter, so the next SetEvent is not spent on a
      // signal nobody has taken yet.
      const int before = passed.load();
      gate.SetEvent();
      while (passed.load() == before) Sleep(1);
    }
    for (auto& w : waiters) w.join();
    EXPECT_EQ(passed.load(), 3);
  }
}

namespace {
class TCountingSection : public TCriticalSection {
 public:
  int acquires = 0;
  // The count reaches 2 after two Enter calls and three TryEnter attempts, one of them successful,
  // which shows TryEnter does not go through Acquire.
  void Acquire() override {
    TCriticalSection::Acquire();
    ++acquires;
  }
};

// The try runs on a fresh thread, because the owner's own try would succeed through re-entry.
bool TryFromOtherThread(const std::function<bool()>& tryEnter) {
  bool got = false;
  std::thread([&] { got = tryEnter(); }).join();
  return got;
}
}  // namespace

TEST(ThreadsSync, CriticalSectionIsReentrant) {
  Scoped<TCountingSection> cs;
  auto otherGets = [&] {
    return TryFromOtherThread([&] {
      if (!cs.TryEnter()) return false;
      // A successful try is released at once, so the section goes back to its earlier state.
      cs.Leave();
      return true;
    });
  };
  cs.Enter();
  cs.Enter();
  // Entered twice by this thread, so other threads stay out until both Leave calls.
  EXPECT_FALSE(otherGets());
  cs.Leave();
  EXPECT_FALSE(otherGets()) << "held once more by its owner";
  cs.Leave();
  EXPECT_TRUE(otherGets());
  EXPECT_EQ(cs.acquires, 2) << "Enter goes through the overridable Acquire";

  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        // Nested guards re-enter the section the outer guard holds. 4 threads × 5000 increments
        // give 20000 only if no increment is lost.
        std::lock_guard<TCriticalSection> outer(cs);
        std::lock_guard<TCriticalSection> inner(cs);
        ++counter;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 20000);
}

TEST(ThreadsSync, MonitorLocksAnObjectByItsAddress) {
  int object = 0, other = 0;
  auto otherGets = [](const void* o) {
    return TryFromOtherThread([o] {
      if (!TMonitor::TryEnter(o)) return false;
      TMonitor::Exit(o);
      return true;
    });
  };
  TMonitor::Enter(&object);
  // Two Enter calls need two Exit calls before another thread can get in.
  TMonitor::Enter(&object);
  EXPECT_FALSE(otherGets(&object));
  EXPECT_TRUE(otherGets(&other)) << "each object has its own lock";
  String otherExit;
  // Exit from a thread that does not hold the lock raises SMonitorNotOwned, and the lock stays
  // held.
  std::thread([&] { otherExit = RaisedMessage<EThread>([&] { TMonitor::Exit(&object); }); }).join();
  EXPECT_EQ(otherExit, msg::SMonitorNotOwned) << "only the holder releases";
  TMonitor::Exit(&object);
  EXPECT_FALSE(otherGets(&object));
  // The holder's count is back to 2 here, so two Exit calls follow before another thread can
  // enter.
  EXPECT_TRUE(TMonitor::Enter(&object, 0)) << "re-entry by the holder never waits";
  TMonitor::Exit(&object);
  TMonitor::Exit(&object);
  EXPECT_TRUE(otherGets(&object));
  // Exit with the count at 0 raises as well.
  EXPECT_EQ(RaisedMessage<EThread>([&] { TMonitor::Exit(&object); }), msg::SMonitorNotOwned);

  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        // The scoped lock re-enters the same object's monitor under contention from four threads.
        TMonitorLock outer(&object);
        TMonitorLock inner(&object);
        ++counter;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 20000);
}
