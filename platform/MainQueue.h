// The main thread and the queue of calls handed to it.
//
// Any thread may hand a call to the main thread: `Queue` (the caller does not wait), `ForceQueue`
// (always queued, also on the main thread, optionally after a delay) and `Synchronize` (the caller
// waits until the call has run; an exception it raises is raised again in the caller). The main
// thread runs the calls that are due, in the order they were queued, when it calls
// `CheckSynchronize` or while it sits in `RunMainLoop`. A program without a UI (the service) runs
// `RunMainLoop` on its main thread; a UI event loop instead installs a wake-up hook and calls
// `CheckSynchronize(0)` when woken, using `MainQueueWaitTime` as its poll timeout.
//
// Every queued call may name an owner (any address, usually the object the call works on).
// `RemoveQueuedEvents(owner)` withdraws the owner's calls that have not run yet; an object that
// hands calls to the main thread removes them in its BeforeDestruction so they never run on freed
// memory (TThread does this for the calls it owns).
//
// The main thread is the thread that loads this module at process start (a static initialiser
// records it); `SetMainThread` makes the calling thread the main thread instead.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace vantrel {

using TThreadProc = std::function<void()>;
using TThreadID = uint64_t;  // the kernel's thread id

// Id of the calling thread; never 0.
TThreadID CurrentThreadID();
TThreadID MainThreadID();
bool IsMainThread();
// Makes the calling thread the main thread.
void SetMainThread();

// Runs `proc` on the main thread. Called on the main thread with no delay it runs at once (an
// exception then reaches the caller); otherwise it is appended to the queue and runs once at
// least `delayMs` milliseconds have passed. The caller never waits.
void Queue(TThreadProc proc, const void* owner = nullptr, uint32_t delayMs = 0);
// Always appends to the queue, also when called on the main thread.
void ForceQueue(TThreadProc proc, const void* owner = nullptr, uint32_t delayMs = 0);
// Runs `proc` on the main thread and waits until it has run; on the main thread it runs at once.
// An exception raised by `proc` is raised again in the caller. The call's owner is the calling
// TThread (none for other threads). If that owner is being destroyed meanwhile, the call is
// withdrawn and Synchronize returns without running it.
// Blocks until the main thread services its queue (CheckSynchronize, RunMainLoop, or a WaitFor
// on the main thread).
void Synchronize(TThreadProc proc);
// Withdraws the not yet run calls queued with this owner (nothing for nullptr). Called off the
// main thread it also waits until a call of this owner that the main thread is running right now
// has returned, so the owner can be freed afterwards.
void RemoveQueuedEvents(const void* owner);

// On the main thread only (EThread otherwise): runs the calls that are due and were queued
// before this call started, oldest first. When none is due, waits up to `timeoutMs` for one and
// runs what is due then. True when at least one call ran. Calls queued while it runs wait for the
// next round, so a call that queues itself again cannot keep the caller here.
bool CheckSynchronize(uint32_t timeoutMs = 0);
// As CheckSynchronize, but runs at most one call (the oldest due): a loop that must look at its
// own state between calls (a stop asked for while a backlog waits) calls it once per round.
bool CheckSynchronizeOne(uint32_t timeoutMs = 0);

// On the main thread only (EThread otherwise): services the queue until StopMainLoop. Sleeps
// while nothing is due.
void RunMainLoop();
// Asks RunMainLoop to return after the calls it is running; from any thread (not from a signal
// handler). A request made before the loop runs makes its next run return at once.
void StopMainLoop();

// Milliseconds until the next queued call is due: 0 when one is due now, -1 when the queue is empty.
int32_t MainQueueWaitTime();
// A clock that tests move by hand (ui/testing's virtual clock). While one is installed,
// GetTickCount64 answers its time and the delays of calls queued meanwhile count on it: such a
// call runs once the clock has reached its time and the queue is serviced (real time never makes
// it due). Removing the clock puts the calls still waiting on it back on real time with what was
// left of their delay. Now() may be called from any thread.
class TTickClock {
 public:
  virtual ~TTickClock();
  virtual uint64_t Now() const = 0;
};
// Installs `clock` (nullptr: real time again); from the main thread.
void SetTickClock(TTickClock* clock);
TTickClock* CurrentTickClock();
// The tick at which the earliest call waiting on the installed clock falls due; UINT64_MAX: none.
uint64_t MainQueueNextClockDue();

// Called (on the queueing thread, outside any lock) whenever a call is queued and when the main
// loop is asked to stop: a UI loop uses it to wake up. Empty to remove.
void SetMainQueueWakeHook(std::function<void()> hook);
// Receives exceptions that escape a queued (not synchronized) call run by CheckSynchronize,
// RunMainLoop or WaitFor; the queue then goes on. By default the message goes to standard error.
void SetQueuedCallErrorHandler(std::function<void(std::exception_ptr)> handler);

namespace msg {
inline constexpr const char16_t* SNotMainThread = u"%s must be called on the main thread";
}  // namespace msg

namespace detail {
// Used by TThread.
// Synchronize on behalf of `owner`.
void SynchronizeFor(TThreadProc proc, const void* owner);
// While an owner is being torn down its new calls are dropped, its queued calls are removed and
// its pending Synchronize calls return without running.
void BeginOwnerTeardown(const void* owner);
void EndOwnerTeardown(const void* owner);
// On the main thread: services the queue until `done()` is true. `done` is evaluated under the
// queue's lock; whoever makes it true calls WakeMainWaiters afterwards.
void ServiceQueueUntil(const std::function<bool()>& done);
void WakeMainWaiters();
}  // namespace detail

}  // namespace vantrel
