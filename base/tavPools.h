// tavPools: the process-wide task pool and the file-log task.
//
// A task is an object of a subclass of `TPoolObject`. It is made with QueuePoolObject<T>(...),
// which constructs it, runs its `Created` hook and hands it to the pool: from then on the pool
// owns it, and the caller gets nothing back to touch. Task constructors are protected (see
// TPoolObjectFactory), so no other way of making a task compiles. One worker thread per process, started by
// the first task, runs the tasks one at a time in queue order and frees each after its body:
//
//   worker pass: under the lock take the first queued task (FCurrent; the idle event is reset in
//                the same step), or wait for the work event when the queue is empty;
//                run DoExecute unless the task is marked to skip; an exception is logged as
//                "Error Pool Object [<class>]: <message>" through the file log (for a file-log
//                task on stderr instead, so a log that cannot be written never feeds itself);
//                clear FCurrent, free the task (Destroying first), signal the idle event.
//
// Shutdown (runtime stage rsTaskPool, before services, logs and libraries): from its first step no
// worker starts any more; the worker finishes its task and ends; file-log entries still queued
// are then written in queue order for about 2 s at most, counted from the worker's end (the rest
// is dropped and counted on stderr); other queued tasks are freed unrun. The pool object itself
// stays for the rest of the process: a task queued afterwards (a service stopping at a later
// stage writes its last lines) runs at once on the calling thread. A second Shutdown call waits
// for the first to finish.
//
// The lock guards the queue and FCurrent and is never held while a body runs (unless the body
// calls Enter), nor while the worker is joined. SkipClass and WaitForPool wait for the worker and
// raise when called from a task body.
#pragma once

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/quConnections.h"
#include "base/tavClasses.h"
#include "base/tavUtils.h"
#include "platform/Exceptions.h"
#include "platform/Threads.h"

namespace vantrel {

// The name of every file-log task.
inline constexpr const char16_t* SLogTaskName = u"logging";

namespace msg {
inline constexpr const char16_t* SErrorPoolObject = u"Error Pool Object [%s]: %s";
inline constexpr const char16_t* SPoolSkipFromTask = u"SkipClass cannot wait for the pool from a task body";
inline constexpr const char16_t* SPoolWaitFromTask = u"WaitForPool cannot wait for the pool from a task body";
}  // namespace msg

// How long shutdown goes on writing the file-log entries still queued (ms, from the worker's end):
// the default of TpoolServices::ShutdownDrainMs.
inline constexpr uint32_t SPoolShutdownDrainMs = 2000;

class TPoolObject;
class TpoolServices;

// A class reference of a task class. FindName and SkipClass compare it exactly (a subclass does
// not match its parent).
using TPoolObjectClass = std::type_index;
template <class T>
TPoolObjectClass PoolObjectClass() {
  return std::type_index(typeid(T));
}

template <class T, class... Args>
requires std::derived_from<T, TPoolObject>
void QueuePoolObject(Args&&... args);

// Constructs tasks for QueuePoolObject, and for nothing else. A task class keeps its constructors
// protected and names this class its friend:
//
//   class TMyTask : public TPoolObject {
//    protected:
//     friend TPoolObjectFactory;
//     TMyTask(...);
//   };
//
// so `new`, New<T> or std::make_unique<T> of a task do not compile: the pool is its one owner.
class TPoolObjectFactory {
 private:
  template <class T, class... Args>
  requires std::derived_from<T, TPoolObject>
  friend void QueuePoolObject(Args&&... args);

  template <class T, class... Args>
  static T* Make(Args&&... args) {
    return new T(std::forward<Args>(args)...);
  }
};

class TPoolObject : public TObject {
 public:
  ~TPoolObject() override;

  // Runs Created, then queues the task (the pool takes it over).
  void AfterConstruction() override;

  bool Terminated() const { return FTerminated.load(); }
  bool Skip() const { return FSkip.load(); }
  const String& Name() const { return FName; }
  TzelSettings& Settings() { return *FSettings; }
  const TzelSettings& Settings() const { return *FSettings; }

  virtual void Terminate() { FTerminated.store(true); }
  // The pool's lock.
  static void Enter();
  static void Leave();

  // Runs Destroying, then deletes the task. Every party that frees a task frees it here.
  static void Free(TPoolObject* task) noexcept;

 protected:
  friend TPoolObjectFactory;
  explicit TPoolObject(const String& name);
  // Then each key's setting receives the storage form (ISO dates off) of the value at the same
  // index. Fewer values than keys raise EArgumentOutOfRangeException; nothing is queued.
  TPoolObject(const String& name, const std::vector<String>& keys, const std::vector<TypedValue>& values);

  virtual void Created() {}
  virtual void DoExecute() {}
  virtual void Destroying() {}

 private:
  friend class TpoolServices;
  friend class TpoolSrvThread;

  std::atomic<bool> FSkip{false};
  String FName;
  Owned<TzelSettings> FSettings;
  std::atomic<bool> FTerminated{false};
};

// Tasks are owned by the pool alone: make them with QueuePoolObject, never with New.
template <class T, class... Args>
requires std::derived_from<T, TPoolObject> Owned<T> New(Args&&... args)
= delete;

// Constructs the task and queues it. When construction or queueing fails the task is freed and
// the error passes to the caller.
template <class T, class... Args>
requires std::derived_from<T, TPoolObject>
void QueuePoolObject(Args&&... args) {
  static_assert(!std::is_constructible_v<T, Args&&...>,
                "a task's constructors are protected, with TPoolObjectFactory as a friend");
  struct Freer {
    void operator()(T* task) const noexcept { TPoolObject::Free(task); }
  };
  std::unique_ptr<T, Freer> task(TPoolObjectFactory::Make<T>(std::forward<Args>(args)...));
  task->AfterConstruction();
  (void)task.release();  // the pool owns it now (and may already have freed it)
}

// The queue of waiting tasks, first in, first out. It owns the tasks it holds: Clear and the
// destructor free them (Destroying first); TakeFirst hands the first one over without freeing it.
class TPoolList : public TObject {
 public:
  TPoolList() = default;
  ~TPoolList() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TPoolObject* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  void Add(TPoolObject* task) { FItems.push_back(task); }
  TPoolObject* TakeFirst();
  void Clear();

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::deque<TPoolObject*> FItems;
};

// The pool's lock: re-entrant for the thread that holds it.
class TtavCriticalSection : public TCriticalSection {
 public:
  void Acquire() override { TCriticalSection::Acquire(); }
};

// The worker: created suspended with the pool, started by the first task.
class TpoolSrvThread : public TquThread {
 public:
  explicit TpoolSrvThread(TpoolServices* pool) : FPool(pool) {}

 protected:
  void TerminatedSet() override;
  void Execute() override;

 private:
  friend class TpoolServices;
  TpoolServices* FPool;
  TPoolObject* FCurrent = nullptr;  // under the pool's lock
};

class TpoolServices : public TObject {
 public:
  // Lock, events, the queue and the suspended worker; nothing is started.
  TpoolServices();
  // Shutdown, if it has not run.
  ~TpoolServices() override;

  // Takes the task over: queues it (starting the worker with the first one) or, once the pool
  // has shut down, runs and frees it on the calling thread. Raises only when the worker cannot be
  // started; the task then stays the caller's.
  void Add(TPoolObject* task);
  // True when a queued task has exactly that class and the name (case-sensitive); the running
  // task is not looked at.
  bool FindName(TPoolObjectClass cls, const String& name);
  template <class T>
  bool FindName(const String& name) {
    return FindName(PoolObjectClass<T>(), name);
  }
  // Marks the queued tasks of exactly that class to be skipped, terminates the running task when
  // it is of that class, then waits until the worker is idle. EInvalidOperation SPoolSkipFromTask
  // on the worker thread.
  void SkipClass(TPoolObjectClass cls);
  template <class T>
  void SkipClass() {
    SkipClass(PoolObjectClass<T>());
  }

  // Waits until every task queued before the call has finished (run or skipped, and freed), or
  // shutdown has dealt with it; at once after Shutdown (tasks then run on the queueing thread).
  // False when `timeoutMs` ran out first. EInvalidOperation SPoolWaitFromTask on the worker thread.
  bool WaitForPool(uint32_t timeoutMs);

  // Ends the worker after its current task, writes the file-log entries still queued (for
  // ShutdownDrainMs at most from the worker's end) and frees the other tasks unrun. Afterwards
  // tasks run on the thread that queues them. A call while another one runs waits for it (on the
  // worker: returns).
  void Shutdown();
  bool Closed();
  // The time Shutdown gives the file-log entries still queued; SPoolShutdownDrainMs by default.
  uint32_t ShutdownDrainMs() const { return FShutdownDrainMs.load(); }
  void SetShutdownDrainMs(uint32_t ms) { FShutdownDrainMs.store(ms); }

  TPoolList& PoolList() { return FPoolList; }
  TtavCriticalSection& Lock() { return FLock; }

 private:
  friend class TpoolSrvThread;
  // Runs the task's body unless it is marked to skip; an exception is reported, never passed on.
  static void ExecuteBody(TPoolObject* task);
  static void ReportError(TPoolObject* task, const String& message);
  // The worker's bookkeeping after a task: FCurrent cleared, the task counted as finished.
  void TaskFinished();

  Scoped<TtavCriticalSection> FLock;
  Scoped<TEvent> FEvent{false, false};    // work: auto-reset, not signalled
  Scoped<TEvent> FWaitEvent{true, true};  // idle: manual-reset, signalled
  Owned<TpoolSrvThread> FThread;
  Scoped<TPoolList> FPoolList;
  bool FStarted = false;
  bool FClosing = false;                      // Shutdown has begun: no worker starts any more
  bool FClosed = false;                       // after Shutdown: tasks run on the queueing thread
  Scoped<TEvent> FShutdownDone{true, false};  // the first Shutdown call has finished
  std::atomic<uint32_t> FShutdownDrainMs{SPoolShutdownDrainMs};
  std::recursive_mutex FRunLock;  // one task at a time once closed
  // Tasks the worker has taken (under FLock) and finished (under FDoneLock): SkipClass waits for
  // the task that runs when it is called, not for a later one; WaitForPool for the last one queued.
  uint64_t FTaken = 0;
  uint64_t FFinished = 0;
  bool FDrained = false;  // under FDoneLock: Shutdown has dealt with every queued task
  std::mutex FDoneLock;
  std::condition_variable FDoneChanged;
};

// The process-wide pool, created on the first call (also after the runtime has shut down, when it
// is born closed). Never nullptr.
TpoolServices* PoolServices();

// One pending file-log entry, named "logging", with the settings "FileName" (the log file's full
// path) and "Log" (the entry: time, ";", text, CR LF). Its body appends the entry and CR LF.
class TFileLogPool : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  TFileLogPool(const String& name, String fileName, String log);

  void DoExecute() override;
};

}  // namespace vantrel
