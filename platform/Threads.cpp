/*
 * Builds thread objects, a monotonic tick, events and address-keyed monitors on std::thread,
 * mutexes and condition variables. Start spawns ThreadProc while holding FLock; ThreadProc marks
 * itself current in a thread-local, runs Execute, keeps whatever escapes, then sets FFinished
 * under FLock and wakes both per-thread and main-thread waiters. Destruction goes through
 * TerminateAndWait, which terminates, waits, joins and drops the calls the thread queued to the
 * main thread, inside a Begin/EndOwnerTeardown bracket. TMonitor keeps one record per locked
 * address in a process-wide table under one mutex, made on the first Enter and erased when its
 * last user leaves.
 */
#include "platform/Threads.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "platform/Assert.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {
// Set only while ThreadProc runs Execute on that thread; CurrentThread and OnOwnThread read it,
// and elsewhere it is nullptr.
thread_local TThread* tlsCurrentThread = nullptr;
}  // namespace

uint64_t GetTickCount64() {
  if (const TTickClock* clock = CurrentTickClock()) return clock->Now();  // a test's virtual clock
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Synchronize(TThreadProc proc) { detail::SynchronizeFor(std::move(proc), TThread::CurrentThread()); }

// ---- TThread -----------------------------------------------------------------------------------

TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended) {}

bool TThread::OnOwnThread() const {
  // The thread-local covers the time inside Execute; the id comparison covers the end of
  // ThreadProc after it is cleared, such as the FreeObject(this) call.
  return tlsCurrentThread == this || (FThread.joinable() && FThread.get_id() == std::this_thread::get_id());
}

TThread::~TThread() {
  // A thread cannot join itself, and destroying a joinable std::thread calls std::terminate, so
  // the own-thread path detaches instead.
  if (OnOwnThread()) {
    // Freed by its own thread (FreeOnTerminate, or from inside Execute).
    ::vantrel::RemoveQueuedEvents(static_cast<const void*>(this));
    FThread.detach();
    return;
  }
  TerminateAndWait();  // nothing left to wait for after BeforeDestruction
}

void TThread::BeforeDestruction() noexcept {
  TerminateAndWait();
  TObject::BeforeDestruction();
}

void TThread::AfterConstruction() {
  TObject::AfterConstruction();
  if (!FCreateSuspended) Start();
}

void TThread::Start() {
  std::lock_guard<std::mutex> gate(FLock);  // the new thread waits here until FThread is set
  // Checked and set under FLock, so two racing Start calls cannot both spawn a thread.
  if (FStarted.load()) throw EThread(msg::SThreadStartError);
  FStarted.store(true);
  try {
    FThread = std::thread(&TThread::ThreadProc, this);
  } catch (const std::system_error& e) {
    // Cleared again so a later Start may retry after the system refused the thread.
    FStarted.store(false);
    throw EThread(Format(msg::SThreadCreateError, {Utf8ToString(e.what())}));
  }
}

void TThread::ThreadProc() {
  FThreadID.store(vantrel::CurrentThreadID());
  { std::lock_guard<std::mutex> gate(FLock); }
  tlsCurrentThread = this;
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      FFatalException = std::current_exception();
    }
  }
  tlsCurrentThread = nullptr;
  // Read before the end is signalled, because once a waiter sees FFinished it may go on and change
  // or free the object.
  const bool freeSelf = FFreeOnTerminate.load();
  {
    std::lock_guard<std::mutex> guard(FLock);
    FFinished.store(true);
    FEnded.notify_all();
  }
  // From here on a waiter may go on; a non-free thread's owner joins before freeing it.
  detail::WakeMainWaiters();
  if (freeSelf) FreeObject(this);
}

void TThread::Terminate() {
  // exchange makes TerminatedSet run once even when several threads call Terminate at the same
  // time.
  if (!FTerminated.exchange(true)) TerminatedSet();
}

void TThread::WaitFor() {
  if (tlsCurrentThread == this) throw EThread(msg::SThreadWaitSelf);
  if (!FStarted.load()) throw EThread(msg::SThreadWaitNotStarted);
  if (FFreeOnTerminate.load()) throw EThread(msg::SThreadWaitFreeOnTerminate);
  WaitUntilFinished();
}

void TThread::WaitUntilFinished() {
  if (IsMainThread()) {
    // The predicate is checked between queued calls; WakeMainWaiters in ThreadProc rouses this
    // loop when the thread ends.
    detail::ServiceQueueUntil([this] { return FFinished.load(); });
    return;
  }
  std::unique_lock<std::mutex> guard(FLock);
  FEnded.wait(guard, [this] { return FFinished.load(); });
}

void TThread::TerminateAndWait() {
  const void* owner = this;
  if (OnOwnThread()) {  // on its own thread: nothing to wait for
    if (!FFinished.load()) Terminate();
    ::vantrel::RemoveQueuedEvents(owner);
    return;
  }
  detail::BeginOwnerTeardown(owner);
  if (!FFinished.load()) Terminate();
  // A thread never started never sets FFinished, so waiting is skipped for it.
  if (FStarted.load()) WaitUntilFinished();
  // Joins only after FFinished is set, so the join waits just for ThreadProc's last steps.
  if (FThread.joinable()) FThread.join();
  detail::EndOwnerTeardown(owner);
}

TThread* TThread::CurrentThread() { return tlsCurrentThread; }

void TThread::Queue(TThread* thread, TThreadProc proc) {
  ::vantrel::Queue(std::move(proc), static_cast<const void*>(thread));
}

void TThread::ForceQueue(TThread* thread, TThreadProc proc, uint32_t delayMs) {
  ::vantrel::ForceQueue(std::move(proc), static_cast<const void*>(thread), delayMs);
}

void TThread::Synchronize(TThread* thread, TThreadProc proc) {
  detail::SynchronizeFor(std::move(proc), static_cast<const void*>(thread));
}

void TThread::RemoveQueuedEvents(TThread* thread) {
  ::vantrel::RemoveQueuedEvents(static_cast<const void*>(thread));
}

// ---- TCriticalSection --------------------------------------------------------------------------

void TCriticalSection::Acquire() { FMutex.lock(); }
void TCriticalSection::Release() { FMutex.unlock(); }
bool TCriticalSection::TryEnter() { return FMutex.try_lock(); }

// ---- TEvent ------------------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FSignaled(initialState) {}

void TEvent::SetEvent() {
  std::lock_guard<std::mutex> guard(FMutex);
  FSignaled = true;
  // A manual-reset event releases every waiter; an auto-reset one wakes one, since that waiter
  // clears the signal.
  if (FManualReset)
    FChanged.notify_all();
  else
    FChanged.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(FMutex);
  const auto signaled = [this] { return FSignaled; };
  if (timeoutMs == INFINITE)
    FChanged.wait(guard, signaled);
  else if (!FChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), signaled))
    return wrTimeout;
  // An auto-reset event is consumed by the waiter that got through.
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

// ---- TMonitor ----------------------------------------------------------------------------------

namespace {

struct MonitorRecord {
  TThreadID owner = 0;
  uint32_t depth = 0;
  // Exit erases the record only when this count reaches zero, so a waiter's pointer stays valid.
  uint32_t users = 0;  // the holder and the waiters
  std::condition_variable cv;
};

struct MonitorTable {
  std::mutex lock;
  std::unordered_map<const void*, std::unique_ptr<MonitorRecord>> records;
};

MonitorTable& Monitors() {
  static MonitorTable* table = new MonitorTable;  // never destroyed: used until the last thread ends
  return *table;
}

}  // namespace

void TMonitor::Enter(const void* object) { Enter(object, INFINITE); }

bool TMonitor::Enter(const void* object, uint32_t timeoutMs) {
  const TThreadID me = vantrel::CurrentThreadID();
  MonitorTable& table = Monitors();
  std::unique_lock<std::mutex> guard(table.lock);
  // operator[] inserts an empty slot on first use, filled on the next line.
  auto& slot = table.records[object];
  if (!slot) slot = std::make_unique<MonitorRecord>();
  MonitorRecord* record = slot.get();
  if (record->owner == me) {
    // Re-entry by the owner only deepens; A entering twice gives depth 2 and users 1.
    ++record->depth;
    return true;
  }
  // Counted before waiting, so an Exit meanwhile cannot erase the record under this waiter.
  ++record->users;
  const auto free = [record] { return record->owner == 0; };
  if (timeoutMs == INFINITE) {
    record->cv.wait(guard, free);
  } else if (!record->cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), free)) {
    // A waiter that timed out stops being a user; e.g. TryEnter on a held lock takes users from 1
    // to 2 and back to 1, keeping the record.
    if (--record->users == 0) table.records.erase(object);
    return false;
  }
  record->owner = me;
  record->depth = 1;
  return true;
}

void TMonitor::Exit(const void* object) {
  const TThreadID me = vantrel::CurrentThreadID();
  MonitorTable& table = Monitors();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.records.find(object);
  if (it == table.records.end() || it->second->owner != me) throw EThread(msg::SMonitorNotOwned);
  MonitorRecord* record = it->second.get();
  VANTREL_ASSERT(record->depth > 0 && record->users > 0);  // the owner is one of the users
  // With depth 2, the first Exit only drops to 1; the second frees the lock.
  if (--record->depth > 0) return;
  record->owner = 0;
  // The leaving owner drops its own user count; the record goes when no one waits, else one waiter
  // is woken to take it.
  if (--record->users == 0)
    table.records.erase(it);
  else
    record->cv.notify_one();
}

TEvent::~TEvent() = default;

}  // namespace vantrel
