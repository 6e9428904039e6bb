// Threads and the synchronisation objects the framework builds on.
//
// TThread: a thread object. Subclasses override Execute (the thread body, which should poll
// Terminated) and may override TerminatedSet (runs once, on the terminating thread, when the
// thread is told to terminate: the place to wake a body blocked in a read or a wait).
// Make threads with New<T>(...): a thread not created suspended starts in AfterConstruction,
// after the most derived constructor has run.
//
// Lifetime:
// - FreeOnTerminate threads free themselves (through BeforeDestruction) when Execute has returned;
//   hand the Owned<T> New returned over with `(void)thread.release();  // frees itself` and do not
//   touch the object once it may have ended.
// - Freeing a thread that still runs terminates it and waits for it, in BeforeDestruction: the
//   whole object (its members, its TerminatedSet override) still exists while Execute finishes.
//   It also drops the calls this thread queued to the main thread that have not run yet, and a
//   Synchronize it is blocked in returns without running. Subclasses add nothing for this.
// - An exception escaping Execute ends the thread and is kept in FatalException.
//
// TCriticalSection is re-entrant. TEvent is a manual- or auto-reset event with timed waits.
// TMonitor locks any object by its address (re-entrant); TMonitorLock is its scoped form.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/Objects.h"

namespace vantrel {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Milliseconds from a fixed point in the past (monotonic); an installed tick clock's time
// (SetTickClock, platform/MainQueue.h) while there is one.
uint64_t GetTickCount64();
void Sleep(uint32_t ms);

namespace msg {
inline constexpr const char16_t* SThreadWaitSelf = u"A thread cannot wait for itself";
inline constexpr const char16_t* SThreadWaitNotStarted = u"Cannot wait for a thread that was never started";
inline constexpr const char16_t* SThreadWaitFreeOnTerminate = u"Cannot wait for a thread that frees itself";
inline constexpr const char16_t* SMonitorNotOwned = u"Object lock not owned by the calling thread";
}  // namespace msg

class TThread : public TObject {
 public:
  explicit TThread(bool createSuspended);
  ~TThread() override;

  // Starts the thread unless it was created suspended.
  void AfterConstruction() override;
  // TerminateAndWait.
  void BeforeDestruction() noexcept override;

  // Starts a suspended thread. EThread "Cannot call Start on a running or suspended thread" when
  // it was started before; "Thread creation error: %s" when the system refuses a thread.
  void Start();
  // Sets Terminated; the first call also runs TerminatedSet. From any thread.
  void Terminate();
  // Waits until Execute has returned. Called on the main thread it runs the calls queued to the
  // main thread meanwhile, so a thread in Synchronize cannot hold it up. EThread when called on
  // the thread itself, for a thread never started, or for a FreeOnTerminate thread.
  void WaitFor();
  // Terminate (when not yet ended), wait for the end, drop the calls this thread owns in the
  // main thread's queue. Safe to call more than once and on a thread never started.
  void TerminateAndWait();

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
  // What escaped Execute, if anything; read it after WaitFor.
  std::exception_ptr FatalException() const { return FFatalException; }
  // The kernel id of the running thread; 0 before it started.
  TThreadID ThreadID() const { return FThreadID.load(); }

  // The TThread whose Execute runs on the calling thread, or nullptr.
  static TThread* CurrentThread();
  static TThreadID CurrentThreadID() { return vantrel::CurrentThreadID(); }

  // The main-thread queue on behalf of `thread` (its owner for RemoveQueuedEvents; nullptr ties
  // the call to nothing). See MainQueue.h.
  static void Queue(TThread* thread, TThreadProc proc);
  static void ForceQueue(TThread* thread, TThreadProc proc, uint32_t delayMs = 0);
  static void Synchronize(TThread* thread, TThreadProc proc);
  static void RemoveQueuedEvents(TThread* thread);

 protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}

  // The same, owned by this thread.
  void Queue(TThreadProc proc) { Queue(this, std::move(proc)); }
  void ForceQueue(TThreadProc proc, uint32_t delayMs = 0) { ForceQueue(this, std::move(proc), delayMs); }
  void Synchronize(TThreadProc proc) { Synchronize(this, std::move(proc)); }

 private:
  void ThreadProc();
  bool OnOwnThread() const;
  void WaitUntilFinished();

  const bool FCreateSuspended;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<TThreadID> FThreadID{0};
  std::exception_ptr FFatalException;
  std::mutex FLock;  // start gate and end signal
  std::condition_variable FEnded;
  std::thread FThread;
};

// Re-entrant lock. Acquire/Release are the overridable pair; Enter/Leave and the lower-case
// names (for std::lock_guard and friends) go through them.
class TCriticalSection : public TObject {
 public:
  virtual void Acquire();
  virtual void Release();
  [[nodiscard]] bool TryEnter();
  void Enter() { Acquire(); }
  void Leave() { Release(); }

  void lock() { Acquire(); }
  void unlock() { Release(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FMutex;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class TEvent : public TObject {
 public:
  // A manual-reset event stays signalled until ResetEvent; an auto-reset event lets one waiter
  // through and turns unsignalled again.
  explicit TEvent(bool manualReset = true, bool initialState = false);
  ~TEvent() override;

  void SetEvent();
  void ResetEvent();
  // wrSignaled, or wrTimeout when `timeoutMs` passed first (INFINITE waits without limit).
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  const bool FManualReset;
  bool FSignaled;
  std::mutex FMutex;
  std::condition_variable FChanged;
};

// A re-entrant lock for any object, found by its address; nothing is kept per object while
// nobody holds or waits for its lock.
class TMonitor {
 public:
  static void Enter(const void* object);
  // False when `timeoutMs` passed without the lock.
  static bool Enter(const void* object, uint32_t timeoutMs);
  [[nodiscard]] static bool TryEnter(const void* object) { return Enter(object, 0); }
  // EThread SMonitorNotOwned when the calling thread does not hold the lock.
  static void Exit(const void* object);
};

class TMonitorLock {
 public:
  explicit TMonitorLock(const void* object) : FObject(object) { TMonitor::Enter(object); }
  ~TMonitorLock() { TMonitor::Exit(FObject); }
  TMonitorLock(const TMonitorLock&) = delete;
  TMonitorLock& operator=(const TMonitorLock&) = delete;

 private:
  const void* FObject;
};

}  // namespace vantrel
