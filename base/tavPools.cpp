#include "base/tavPools.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "base/tavLogs.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

void WriteStderrLine(const String& text) {
  std::string line = StringToUtf8(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool IsFileLogTask(const TPoolObject* task) { return dynamic_cast<const TFileLogPool*>(task) != nullptr; }

}  // namespace

// ---- TPoolObject ---------------------------------------------------------------------------------

TPoolObject::TPoolObject(const String& name) : FName(name), FSettings(New<TzelSettings>()) {}

TPoolObject::TPoolObject(const String& name, const std::vector<String>& keys,
                         const std::vector<TypedValue>& values)
    : TPoolObject(name) {
  if (values.size() < keys.size()) throw EArgumentOutOfRangeException(msg::SArgumentOutOfRange);
  for (size_t i = 0; i < keys.size(); ++i)
    FSettings->Force(keys[i])->PData()->SetAsString(tvu::ValueToString(values[i], false));
}

TPoolObject::~TPoolObject() = default;

void TPoolObject::AfterConstruction() {
  Created();
  PoolServices()->Add(this);
}

void TPoolObject::Enter() { PoolServices()->Lock().Enter(); }
void TPoolObject::Leave() { PoolServices()->Lock().Leave(); }

void TPoolObject::Free(TPoolObject* task) noexcept {
  if (task == nullptr) return;
  try {
    task->Destroying();
  } catch (...) {
    // The task goes anyway; a destroy hook has nobody to report to.
  }
  FreeObject(task);
}

// ---- TPoolList -----------------------------------------------------------------------------------

TPoolObject* TPoolList::TakeFirst() {
  if (FItems.empty()) return nullptr;
  TPoolObject* task = FItems.front();
  FItems.pop_front();
  return task;
}

void TPoolList::Clear() {
  std::deque<TPoolObject*> doomed;
  doomed.swap(FItems);
  for (TPoolObject* task : doomed) TPoolObject::Free(task);
}

// ---- TpoolSrvThread ------------------------------------------------------------------------------

void TpoolSrvThread::TerminatedSet() {
  TquThread::TerminatedSet();
  FPool->FEvent.SetEvent();
}

void TpoolSrvThread::Execute() {
  TpoolServices& pool = *FPool;
  while (!Terminated()) {
    TPoolObject* task = nullptr;
    {
      std::lock_guard<TtavCriticalSection> guard(pool.FLock);
      task = pool.FPoolList.TakeFirst();
      FCurrent = task;
      if (task != nullptr) {
        ++pool.FTaken;
        pool.FWaitEvent.ResetEvent();  // busy, in the same step as FCurrent
      }
    }
    if (task == nullptr) {
      pool.FEvent.WaitFor(INFINITE);
      continue;
    }
    TpoolServices::ExecuteBody(task);
    {
      std::lock_guard<TtavCriticalSection> guard(pool.FLock);
      FCurrent = nullptr;
    }
    TPoolObject::Free(task);
    pool.TaskFinished();
    pool.FWaitEvent.SetEvent();
  }
}

// ---- TpoolServices -------------------------------------------------------------------------------

TpoolServices::TpoolServices() : FThread(New<TpoolSrvThread>(this)) {}

TpoolServices::~TpoolServices() { Shutdown(); }

void TpoolServices::Add(TPoolObject* task) {
  {
    std::lock_guard<TtavCriticalSection> guard(FLock);
    if (!FClosed) {
      // Once shutdown has begun no worker starts: the task waits in the queue for the drain.
      if (!FStarted && !FClosing) {
        FThread->Start();  // raises when the system refuses the thread: the task stays the caller's
        FStarted = true;
      }
      FPoolList.Add(task);
      if (FPoolList.Count() == 1) FEvent.SetEvent();
      return;
    }
  }
  // The pool has shut down: run the task here, one at a time with any other such task.
  std::lock_guard<std::recursive_mutex> run(FRunLock);
  ExecuteBody(task);
  TPoolObject::Free(task);
}

bool TpoolServices::FindName(TPoolObjectClass cls, const String& name) {
  std::lock_guard<TtavCriticalSection> guard(FLock);
  for (TPoolObject* task : FPoolList)
    if (std::type_index(typeid(*task)) == cls && task->Name() == name) return true;
  return false;
}

void TpoolServices::SkipClass(TPoolObjectClass cls) {
  uint64_t target = 0;
  {
    std::lock_guard<TtavCriticalSection> guard(FLock);
    if (FThread && FStarted && TThread::CurrentThread() == FThread.get())
      throw EInvalidOperation(msg::SPoolSkipFromTask);
    for (TPoolObject* task : FPoolList)
      if (std::type_index(typeid(*task)) == cls) task->FSkip.store(true);
    TPoolObject* current = FThread ? FThread->FCurrent : nullptr;
    if (current != nullptr && std::type_index(typeid(*current)) == cls) current->Terminate();
    target = FTaken;  // the running task, if any, is the last one taken
  }
  std::unique_lock<std::mutex> done(FDoneLock);
  FDoneChanged.wait(done, [&] { return FFinished >= target; });
}

void TpoolServices::TaskFinished() {
  {
    std::lock_guard<std::mutex> done(FDoneLock);
    ++FFinished;
  }
  FDoneChanged.notify_all();
}

bool TpoolServices::WaitForPool(uint32_t timeoutMs) {
  uint64_t target = 0;
  {
    std::lock_guard<TtavCriticalSection> guard(FLock);
    if (FThread && FStarted && TThread::CurrentThread() == FThread.get())
      throw EInvalidOperation(msg::SPoolWaitFromTask);
    if (FClosed) return true;
    target = FTaken + static_cast<uint64_t>(FPoolList.Count());  // the last task queued so far
  }
  std::unique_lock<std::mutex> done(FDoneLock);
  return FDoneChanged.wait_for(done, std::chrono::milliseconds(timeoutMs),
                               [&] { return FFinished >= target || FDrained; });
}

bool TpoolServices::Closed() {
  std::lock_guard<TtavCriticalSection> guard(FLock);
  return FClosed;
}

void TpoolServices::Shutdown() {
  bool first = false, started = false, onWorker = false;
  {
    // Closing and the worker's start are decided under one lock: a task queued from now on starts
    // no worker, so the worker this call waits for (or not) is the only one there will be.
    std::lock_guard<TtavCriticalSection> guard(FLock);
    first = !FClosing;
    FClosing = true;
    started = FStarted;
    onWorker = FThread != nullptr && TThread::CurrentThread() == FThread.get();
  }
  if (!first) {
    // Another call shuts the pool down: wait until it is done, unless this is the worker it waits for.
    if (!onWorker) FShutdownDone.WaitFor(INFINITE);
    return;
  }
  // A task body that ends the process runs this on the worker itself, which cannot wait for itself.
  // The worker is joined without the lock: it takes the lock after every task.
  if (started && !onWorker) FThread->TerminateAndWait();  // it finishes its current task first

  // The time for the entries still queued counts from here, however long the last task ran.
  const uint64_t deadline = GetTickCount64() + FShutdownDrainMs.load();
  std::lock_guard<std::recursive_mutex> run(FRunLock);
  std::vector<TPoolObject*> leftovers;
  Owned<TpoolSrvThread> worker;
  {
    std::lock_guard<TtavCriticalSection> guard(FLock);
    FClosed = true;
    while (TPoolObject* task = FPoolList.TakeFirst()) leftovers.push_back(task);
    if (!onWorker) worker = std::move(FThread);
  }
  // File-log entries are written in queue order while time allows; other tasks never run.
  int32_t dropped = 0;
  for (TPoolObject* task : leftovers) {
    if (IsFileLogTask(task) && !task->Skip()) {
      if (GetTickCount64() < deadline)
        ExecuteBody(task);
      else
        ++dropped;
    }
    TPoolObject::Free(task);
  }
  if (dropped > 0) WriteStderrLine(Format(u"%d file log entries dropped at shutdown", {dropped}));
  FWaitEvent.SetEvent();
  {
    std::lock_guard<std::mutex> done(FDoneLock);
    FDrained = true;
  }
  FDoneChanged.notify_all();
  worker.reset();                         // it has ended (or never started); freed without the lock
  if (onWorker) (void)FThread.release();  // the thread object runs this very code; the process ends
  FShutdownDone.SetEvent();
}

void TpoolServices::ExecuteBody(TPoolObject* task) {
  if (task->Skip()) return;
  try {
    task->DoExecute();
  } catch (const Exception& e) {
    ReportError(task, e.Message());
  } catch (const std::exception& e) {
    ReportError(task, Utf8ToString(e.what()));
  } catch (...) {
    ReportError(task, u"unknown exception");
  }
}

void TpoolServices::ReportError(TPoolObject* task, const String& message) {
  const String className = task->ClassName();
  // A file-log entry that cannot be written must not queue another one for the same file.
  if (!IsFileLogTask(task)) {
    try {
      LogToFileFmt(msg::SErrorPoolObject, {className, message});
      return;
    } catch (...) {
      // The file log cannot take it either: fall through to stderr.
    }
  }
  WriteStderrLine(Format(msg::SErrorPoolObject, {className, message}));
}

// ---- the process-wide pool -----------------------------------------------------------------------

namespace {
std::atomic<TpoolServices*> gPool{nullptr};
std::mutex gPoolCreate;
}  // namespace

TpoolServices* PoolServices() {
  if (TpoolServices* pool = gPool.load(std::memory_order_acquire)) return pool;
  std::lock_guard<std::mutex> guard(gPoolCreate);
  if (TpoolServices* pool = gPool.load(std::memory_order_acquire)) return pool;
  // Never freed: threads that still run at later shutdown stages may queue tasks, which then run
  // on their own thread. Shutdown frees the worker and every queued task.
  TpoolServices* pool = New<TpoolServices>().release();  // process-wide, never freed (see above)
  gPool.store(pool, std::memory_order_release);
  AddFinalizer(rsTaskPool, [pool] { pool->Shutdown(); });  // at once when the runtime is gone
  return pool;
}

// ---- TFileLogPool --------------------------------------------------------------------------------

TFileLogPool::TFileLogPool(const String& name, String fileName, String log) : TPoolObject(name) {
  *Settings().Force(u"FileName")->PData() = DataString(std::move(fileName));
  *Settings().Force(u"Log")->PData() = DataString(std::move(log));
}

void TFileLogPool::DoExecute() {
  AppendTextToFile(Settings().Force(u"Log")->Data().Text(), Settings().Force(u"FileName")->Data().Text());
}

TPoolList::~TPoolList() { Clear(); }

}  // namespace vantrel
