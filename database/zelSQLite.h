// zelSQLite: the SQLite connection the attendance service and the SQLite database builder make.
//
// Enter/Leave take a re-entrant lock on the connection for callers that share it between threads;
// the connection's own operations take no lock.
#pragma once

#include "database/qucSQLite.h"
#include "platform/Threads.h"

namespace vantrel {

class TzelSQLiteConnection : public TqucSQLiteConnection {
 public:
  ~TzelSQLiteConnection() override;
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TzelSQLiteConnection>(); }

  // Waits without a time limit.
  void Enter() { FLock.Enter(); }
  void Leave() { FLock.Leave(); }

 private:
  Scoped<TCriticalSection> FLock;
};

}  // namespace vantrel
