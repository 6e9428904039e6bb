// Threads under every server: a thread base, a thread with its own lock, a thread that keeps a
// list of connection threads (the listener of quServers is one), and the connection thread that
// runs one client's conversation in a fixed loop of hooks:
//
//   Execute: ID := next ConnectionCounter value; Owner.Add(Self); Prepare;
//            while not Terminated and Connected: Process (an Exception goes to HandleException
//            and the loop goes on); finally Unprepare and, when FreeOnTerminate is on,
//            Owner.Remove(Self).
//
// Make every thread with New<T>(...): threads are created suspended and started with Start.
//
// Ending connections. TquConnections keeps, besides the list of running connections, the number
// of connection objects alive with it as owner and a closing flag. A connection decides under the
// owner's lock whether it removes itself (FreeOnTerminate on) or stays listed for the owner to
// end; one that registers after the owner started closing terminates itself. EndConnections
// therefore ends every connection exactly once and returns only when all of them are gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Collections.h"
#include "platform/Exceptions.h"
#include "platform/Threads.h"

namespace vantrel {

// Numbers every connection of every server of the process: the first gets 1.
extern std::atomic<int32_t> ConnectionCounter;

// A thread created suspended, FreeOnTerminate off; its body is empty.
class TquThread : public TThread {
 public:
  TquThread() : TThread(true) {}
  ~TquThread() override;

 protected:
  void Execute() override {}
};

// A thread with its own (re-entrant) lock.
class TquLockThread : public TquThread {
 public:
  TquLockThread() = default;
  ~TquLockThread() override;

  void Enter() { FLock.Enter(); }
  void Leave() { FLock.Leave(); }
  TCriticalSection& Lock() { return FLock; }

 private:
  Scoped<TCriticalSection> FLock;
};

class TquConnection;

// A list of connections; it does not own them.
class TquConnectionList : public TList<TquConnection*> {
 public:
  TquConnection* GetItems(int32_t index) const { return Items(index); }
  void SetItems(int32_t index, TquConnection* value) { TList<TquConnection*>::SetItems(index, value); }
};

class TquConnections : public TquLockThread {
 public:
  TquConnections() = default;

  // Safe from any thread without the lock.
  int32_t Count() const { return FCount.load(); }
  int64_t LastID() const { return FLastID; }
  // The list itself: walk it only under the lock.
  TquConnectionList& List() { return FList; }
  const String& Port() const { return FPort; }

  // Under the lock: appends / removes the first occurrence.
  virtual void Add(TquConnection* connection);
  virtual void Remove(TquConnection* connection);
  // Increments LastID and answers it (no lock; one thread calls it).
  int64_t NextID() { return ++FLastID; }

  // True once EndConnections has started.
  bool Closing() const { return FClosing.load(); }
  // Connection objects alive with this owner (constructed, not yet destroyed).
  int32_t AliveCount() const;

 protected:
  // Ends every connection: under the lock, marks the owner closing and switches FreeOnTerminate
  // off for every listed connection; then terminates, waits for, takes out of the list and frees
  // each of those, in list order; then waits until every other connection of this owner (ones
  // already freeing themselves, ones registering late) has been destroyed.
  void EndConnections();

  String FPort;     // the port served
  String FAddress;  // the bind address

 private:
  friend class TquConnection;
  void ConnectionCreated();
  void ConnectionDestroyed();

  int64_t FLastID = 0;
  Scoped<TquConnectionList> FList;  // the list, not the connections in it
  std::atomic<int32_t> FCount{0};
  std::atomic<bool> FClosing{false};
  mutable std::mutex FAliveLock;
  std::condition_variable FAliveChanged;
  int32_t FAlive = 0;
};

class TquConnection : public TquThread {
 public:
  // Suspended; Created runs in AfterConstruction.
  explicit TquConnection(TquConnections* owner);
  ~TquConnection() override;

  void AfterConstruction() override;

  bool Connected() { return GetConnected(); }
  int32_t ID() const { return FID.load(); }
  void SetID(int32_t value) { FID.store(value); }
  TquConnections* Owner() const { return FOwner; }

 protected:
  void Execute() override;

  virtual bool GetConnected() = 0;
  virtual void Created() {}
  virtual void Prepare() {}
  virtual void Process() {}
  virtual void Unprepare() {}
  virtual void HandleException(const Exception& e) { (void)e; }

 private:
  std::atomic<int32_t> FID{0};
  TquConnections* FOwner;  // not owned
};

}  // namespace vantrel
