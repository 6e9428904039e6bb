#include "base/quConnections.h"

#include <exception>

namespace vantrel {

std::atomic<int32_t> ConnectionCounter{0};

// ---- TquConnections ----------------------------------------------------------------------------

void TquConnections::Add(TquConnection* connection) {
  std::lock_guard<TCriticalSection> guard(Lock());
  FList.Add(connection);
  FCount.store(FList.Count());
}

void TquConnections::Remove(TquConnection* connection) {
  std::lock_guard<TCriticalSection> guard(Lock());
  FList.Remove(connection);
  FCount.store(FList.Count());
}

int32_t TquConnections::AliveCount() const {
  std::lock_guard<std::mutex> guard(FAliveLock);
  return FAlive;
}

void TquConnections::ConnectionCreated() {
  std::lock_guard<std::mutex> guard(FAliveLock);
  ++FAlive;
}

void TquConnections::ConnectionDestroyed() {
  // The waiter may free this owner as soon as the lock is released: nothing after it.
  std::lock_guard<std::mutex> guard(FAliveLock);
  --FAlive;
  FAliveChanged.notify_all();
}

void TquConnections::EndConnections() {
  std::vector<TquConnection*> ours;
  {
    std::lock_guard<TCriticalSection> guard(Lock());
    FClosing.store(true);
    for (TquConnection* connection : FList) {
      connection->SetFreeOnTerminate(false);
      ours.push_back(connection);
    }
  }
  for (TquConnection* connection : ours) {
    connection->Terminate();
    if (connection->Started()) connection->WaitFor();
    Remove(connection);
    Owned<TquConnection> doomed(connection);
  }
  std::unique_lock<std::mutex> guard(FAliveLock);
  FAliveChanged.wait(guard, [this] { return FAlive == 0; });
}

// ---- TquConnection -----------------------------------------------------------------------------

TquConnection::TquConnection(TquConnections* owner) : FOwner(owner) {
  if (FOwner) FOwner->ConnectionCreated();
}

TquConnection::~TquConnection() {
  if (FOwner) FOwner->ConnectionDestroyed();
}

void TquConnection::AfterConstruction() {
  TquThread::AfterConstruction();
  Created();
}

void TquConnection::Execute() {
  TquThread::Execute();
  FID.store(++ConnectionCounter);
  std::exception_ptr error;
  try {
    if (FOwner) {
      FOwner->Add(this);
      if (FOwner->Closing()) Terminate();  // registered after the owner began to end its connections
    }
    Prepare();
    while (!Terminated() && Connected()) {
      try {
        Process();
      } catch (const Exception& e) {
        HandleException(e);
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  try {
    Unprepare();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (FOwner) {
    // Decided under the owner's lock, so the owner's EndConnections either still finds this
    // connection listed with FreeOnTerminate off (and ends it) or never sees it again.
    std::lock_guard<TCriticalSection> guard(FOwner->Lock());
    if (FreeOnTerminate()) FOwner->Remove(this);
  }
  if (error) std::rethrow_exception(error);
}

TquThread::~TquThread() = default;
TquLockThread::~TquLockThread() = default;

}  // namespace vantrel
