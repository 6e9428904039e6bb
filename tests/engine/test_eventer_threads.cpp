// The eventer asked from another thread: the receivers run on the main thread, and receivers
// joining and leaving on other threads while broadcasts run.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses_params.h"
#include "platform/MainQueue.h"

namespace vantrel {
namespace {

// The fields are atomic because receivers are added and broadcasts are asked from other threads.
// OffMain records any call made off the main thread, and LastID keeps the ID parameter of the last
// call.
class TThreadEventReceiver : public TInterfacedObject, public IEventer {
 public:
  std::atomic<int> Calls{0};
  std::atomic<bool> OffMain{false};
  std::atomic<int32_t> LastID{0};
  void ProcessEvent(const String&, const Ref<IMiscParams>& vParams, bool&) override {
    if (!IsMainThread()) OffMain = true;
    if (vParams && vParams->IsExist(u"ID")) LastID = vParams->ItemOfName(u"ID")->GetAsInteger();
    ++Calls;
  }
};

TEST(EventerThreads, ProcessFromAnotherThreadRunsTheReceiversOnTheMainThread) {
  TzelEventer& eventer = *Eventer();
  const Ref<TThreadEventReceiver> receiver = NewRef<TThreadEventReceiver>();
  eventer.Add(Ref<IEventer>(receiver));
  // Process on another thread only queues the call: the receivers run only when the main thread
  // drains its queue with CheckSynchronize.
  std::thread other([&] { eventer.Process(u"Far", {u"ID"}, {TypedValue::From(int32_t{9})}); });
  other.join();
  EXPECT_EQ(receiver->Calls.load(), 0);
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(receiver->Calls.load(), 1);
  EXPECT_EQ(receiver->LastID.load(), 9);

  // Threads add, remove and process while the main thread broadcasts.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const Ref<IEventer> passing = NewRef<TThreadEventReceiver>();
        eventer.Add(passing);
        eventer.Process(u"Busy", t * 1000 + i);
        eventer.Remove(passing);
      }
    });
  }
  // Joining on a helper thread keeps the main thread free to run the queued receivers until all
  // three workers are done.
  std::thread waiter([&] {
    for (std::thread& th : threads) th.join();
    stop = true;
  });
  while (!stop) CheckSynchronize(1);
  waiter.join();
  while (CheckSynchronize(0)) {
  }
  // 601 is the one "Far" call plus 3 threads × 200 "Busy" broadcasts, each of which reaches this
  // receiver once.
  EXPECT_EQ(receiver->Calls.load(), 601);
  EXPECT_FALSE(receiver->OffMain.load());
  eventer.Remove(Ref<IEventer>(receiver));
}

}  // namespace
}  // namespace vantrel
