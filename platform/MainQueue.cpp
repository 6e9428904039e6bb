#include "platform/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The waiting side of one Synchronize call; lives on the caller's stack.
struct SyncState {
  bool done = false;
  std::exception_ptr error;
  std::condition_variable cv;
};

struct Entry {
  uint64_t seq = 0;
  const void* owner = nullptr;
  TThreadProc proc;
  Clock::time_point due = Clock::time_point::min();
  uint64_t tickDue = 0;       // due on the installed tick clock (due is max() meanwhile); 0: none
  SyncState* sync = nullptr;  // set for Synchronize calls
};

struct QueueState {
  std::mutex lock;
  std::condition_variable cv;         // the main thread waits here for work
  std::condition_variable runningCv;  // signalled when a call finishes running
  std::list<Entry> entries;           // in queue order
  uint64_t nextSeq = 1;
  std::unordered_multiset<const void*> closing;  // owners being torn down
  std::unordered_multiset<const void*> running;  // owners of the calls running now
  bool stopLoop = false;
  std::shared_ptr<const std::function<void()>> wakeHook;
  std::shared_ptr<const std::function<void(std::exception_ptr)>> errorHandler;
};

std::atomic<TTickClock*> gTickClock{nullptr};

// Never destroyed: threads may still queue while static objects are torn down at exit.
QueueState& Q() {
  static QueueState* state = new QueueState;
  return *state;
}

std::atomic<TThreadID> gMainThread{0};

// The thread that runs the static initialisers is the process's main thread.
[[maybe_unused]] const bool gMainThreadRecorded = [] {
  gMainThread.store(CurrentThreadID());
  return true;
}();

void RequireMainThread(const char16_t* what) {
  if (!IsMainThread()) throw EThread(Format(msg::SNotMainThread, {what}));
}

void CallWakeHook() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard<std::mutex> guard(Q().lock);
    hook = Q().wakeHook;
  }
  if (hook && *hook) (*hook)();
}

void ReportQueuedCallError(std::exception_ptr error) {
  std::shared_ptr<const std::function<void(std::exception_ptr)>> handler;
  {
    std::lock_guard<std::mutex> guard(Q().lock);
    handler = Q().errorHandler;
  }
  try {
    if (handler && *handler) {
      (*handler)(error);
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Exception in a queued call: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Exception in a queued call\n");
    }
  } catch (...) {
    // A failing handler must not take the queue down with it.
  }
}

// Appends a call; false (and `proc` dropped) when its owner is being torn down.
bool Push(TThreadProc& proc, const void* owner, uint32_t delayMs, SyncState* sync) {
  TThreadProc dropped;  // destroyed after the lock is released
  {
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    if (owner && q.closing.count(owner)) {
      dropped = std::move(proc);
      return false;
    }
    Entry entry;
    entry.seq = q.nextSeq++;
    entry.owner = owner;
    entry.proc = std::move(proc);
    entry.sync = sync;
    if (TTickClock* clock = gTickClock.load(); delayMs && clock) {
      entry.tickDue = clock->Now() + delayMs;
      entry.due = Clock::time_point::max();  // never by real time
    } else if (delayMs) {
      entry.due = Clock::now() + std::chrono::milliseconds(delayMs);
    }
    q.entries.push_back(std::move(entry));
    q.cv.notify_all();
  }
  CallWakeHook();
  return true;
}

// Runs one taken call and reports its end.
void RunEntry(Entry& entry) {
  std::exception_ptr error;
  try {
    entry.proc();
  } catch (...) {
    error = std::current_exception();
  }
  entry.proc = nullptr;  // free what the call captured before its waiter goes on
  const bool synchronized = entry.sync != nullptr;
  {
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    if (entry.owner) q.running.erase(q.running.find(entry.owner));
    if (synchronized) {
      entry.sync->error = std::move(error);  // the waiter alone holds the exception from here on
      entry.sync->done = true;
      entry.sync->cv.notify_one();
    }
    q.runningCv.notify_all();
  }
  if (!synchronized && error) ReportQueuedCallError(error);
}

// Runs the due calls queued before this round began, oldest first; at most `limit` of them.
bool RunDue(size_t limit = SIZE_MAX) {
  QueueState& q = Q();
  uint64_t boundary;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    boundary = q.nextSeq;
  }
  bool ran = false;
  for (size_t count = 0; count < limit; ++count) {
    Entry entry;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      const auto now = Clock::now();
      TTickClock* const clock = gTickClock.load();
      const uint64_t tick = clock ? clock->Now() : 0;
      const auto due = [&](const Entry& e) { return e.tickDue ? clock && e.tickDue <= tick : e.due <= now; };
      auto it = q.entries.begin();
      while (it != q.entries.end() && !(it->seq < boundary && due(*it))) ++it;
      if (it == q.entries.end()) break;
      entry = std::move(*it);
      q.entries.erase(it);
      if (entry.owner) q.running.insert(entry.owner);
    }
    ran = true;
    RunEntry(entry);
  }
  return ran;
}

// With the lock held: the earliest due time, or max() when the queue is empty.
Clock::time_point NextDue(const QueueState& q) {
  auto next = Clock::time_point::max();
  for (const Entry& e : q.entries)
    if (e.due < next) next = e.due;
  return next;
}

// Waits until a call is due, `deadline` passes or `wake()` (evaluated under the lock) is true.
void WaitForWork(Clock::time_point deadline, const std::function<bool()>& wake) {
  QueueState& q = Q();
  std::unique_lock<std::mutex> guard(q.lock);
  for (;;) {
    if (wake && wake()) return;
    const auto now = Clock::now();
    const auto next = NextDue(q);
    if (next <= now || deadline <= now) return;
    q.cv.wait_until(guard, next < deadline ? next : deadline);
  }
}

// Takes the owner's waiting calls out of the queue: queued calls always, pending Synchronize
// calls too when `cancelSync` (their callers return without the call having run).
void TakeOwnerCalls(const void* owner, bool cancelSync, std::list<Entry>& taken) {
  QueueState& q = Q();
  for (auto it = q.entries.begin(); it != q.entries.end();) {
    if (it->owner != owner || (it->sync && !cancelSync)) {
      ++it;
      continue;
    }
    if (it->sync) {
      it->sync->done = true;
      it->sync->cv.notify_one();
      it->sync = nullptr;
    }
    auto next = std::next(it);
    taken.splice(taken.end(), q.entries, it);
    it = next;
  }
}

void WaitWhileRunning(const void* owner) {
  if (IsMainThread()) return;  // a call on the main thread may free its own owner
  QueueState& q = Q();
  std::unique_lock<std::mutex> guard(q.lock);
  q.runningCv.wait(guard, [&] { return q.running.count(owner) == 0; });
}

}  // namespace

// ---- thread ids --------------------------------------------------------------------------------

TThreadID CurrentThreadID() {
  thread_local const TThreadID id = static_cast<TThreadID>(::syscall(SYS_gettid));
  return id;
}

TThreadID MainThreadID() {
  TThreadID id = gMainThread.load();
  if (id == 0) {
    // Asked before the static initialiser ran: the asking thread is the one running initialisers.
    TThreadID expected = 0;
    id = CurrentThreadID();
    if (!gMainThread.compare_exchange_strong(expected, id)) id = expected;
  }
  return id;
}

bool IsMainThread() { return CurrentThreadID() == MainThreadID(); }

void SetMainThread() { gMainThread.store(CurrentThreadID()); }

// ---- queueing ----------------------------------------------------------------------------------

void Queue(TThreadProc proc, const void* owner, uint32_t delayMs) {
  if (!proc) return;
  if (delayMs == 0 && IsMainThread()) {
    proc();
    return;
  }
  Push(proc, owner, delayMs, nullptr);
}

void ForceQueue(TThreadProc proc, const void* owner, uint32_t delayMs) {
  if (!proc) return;
  Push(proc, owner, delayMs, nullptr);
}

namespace detail {

void SynchronizeFor(TThreadProc proc, const void* owner) {
  if (!proc) return;
  if (IsMainThread()) {
    proc();
    return;
  }
  SyncState state;
  if (!Push(proc, owner, 0, &state)) return;
  std::exception_ptr error;
  {
    QueueState& q = Q();
    std::unique_lock<std::mutex> guard(q.lock);
    state.cv.wait(guard, [&] { return state.done; });
    error = state.error;
  }
  if (error) std::rethrow_exception(error);
}

void BeginOwnerTeardown(const void* owner) {
  if (!owner) return;
  std::list<Entry> taken;  // freed after the lock is released
  QueueState& q = Q();
  std::lock_guard<std::mutex> guard(q.lock);
  q.closing.insert(owner);
  TakeOwnerCalls(owner, true, taken);
}

void EndOwnerTeardown(const void* owner) {
  if (!owner) return;
  {
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    auto it = q.closing.find(owner);
    if (it != q.closing.end()) q.closing.erase(it);
  }
  RemoveQueuedEvents(owner);
}

void ServiceQueueUntil(const std::function<bool()>& done) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(Q().lock);
      if (done()) return;
    }
    RunDue();
    WaitForWork(Clock::time_point::max(), done);
  }
}

void WakeMainWaiters() {
  QueueState& q = Q();
  std::lock_guard<std::mutex> guard(q.lock);
  q.cv.notify_all();
}

}  // namespace detail

void RemoveQueuedEvents(const void* owner) {
  if (!owner) return;
  {
    std::list<Entry> taken;  // freed after the lock is released
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    TakeOwnerCalls(owner, false, taken);
  }
  WaitWhileRunning(owner);
}

// ---- the main thread's side --------------------------------------------------------------------

bool CheckSynchronize(uint32_t timeoutMs) {
  RequireMainThread(u"CheckSynchronize");
  const bool ran = RunDue();
  if (ran || timeoutMs == 0) return ran;
  WaitForWork(Clock::now() + std::chrono::milliseconds(timeoutMs), nullptr);
  return RunDue();
}

bool CheckSynchronizeOne(uint32_t timeoutMs) {
  RequireMainThread(u"CheckSynchronizeOne");
  const bool ran = RunDue(1);
  if (ran || timeoutMs == 0) return ran;
  WaitForWork(Clock::now() + std::chrono::milliseconds(timeoutMs), nullptr);
  return RunDue(1);
}

void RunMainLoop() {
  RequireMainThread(u"RunMainLoop");
  QueueState& q = Q();
  const std::function<bool()> stopping = [&q] { return q.stopLoop; };
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(q.lock);
      if (q.stopLoop) {
        q.stopLoop = false;
        return;
      }
    }
    RunDue();
    WaitForWork(Clock::time_point::max(), stopping);
  }
}

void StopMainLoop() {
  {
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    q.stopLoop = true;
    q.cv.notify_all();
  }
  CallWakeHook();
}

int32_t MainQueueWaitTime() {
  QueueState& q = Q();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.entries.empty()) return -1;
  const auto now = Clock::now();
  const auto next = NextDue(q);
  if (next <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void SetTickClock(TTickClock* clock) {
  {
    QueueState& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    TTickClock* const previous = gTickClock.exchange(clock);
    // Calls waiting on the clock that goes keep what was left of their delay, on the next clock.
    const uint64_t before = previous ? previous->Now() : 0;
    const uint64_t after = clock ? clock->Now() : 0;
    for (Entry& e : q.entries) {
      if (!e.tickDue) continue;
      const uint64_t left = e.tickDue > before ? e.tickDue - before : 0;
      if (clock) {
        e.tickDue = after + left;
      } else {
        e.tickDue = 0;
        e.due = Clock::now() + std::chrono::milliseconds(left);
      }
    }
    q.cv.notify_all();
  }
  CallWakeHook();
}

TTickClock* CurrentTickClock() { return gTickClock.load(); }

uint64_t MainQueueNextClockDue() {
  QueueState& q = Q();
  std::lock_guard<std::mutex> guard(q.lock);
  uint64_t next = UINT64_MAX;
  for (const Entry& e : q.entries)
    if (e.tickDue && e.tickDue < next) next = e.tickDue;
  return next;
}

void SetMainQueueWakeHook(std::function<void()> hook) {
  auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> guard(Q().lock);
  Q().wakeHook = std::move(shared);
}

void SetQueuedCallErrorHandler(std::function<void(std::exception_ptr)> handler) {
  auto shared =
      handler ? std::make_shared<const std::function<void(std::exception_ptr)>>(std::move(handler)) : nullptr;
  std::lock_guard<std::mutex> guard(Q().lock);
  Q().errorHandler = std::move(shared);
}

TTickClock::~TTickClock() = default;

}  // namespace vantrel
