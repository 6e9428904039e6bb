// PGScriptor (replication): TPGSyncManager runs a sync cycle between two PostgreSQL databases
// made by the builder, and TPGSyncScriptor is the builder that names it (the builders of the
// registry name no manager).
//
// The cycle's replay is kept out of later windows through the session variables of the change-log
// triggers: "SyncID" holds the cycle's final id and "Syncing" is set on both connections while
// the cycle runs. On the slave the triggers then log nothing; on the master they stamp the
// entries with the final id, which this slave's next window skips and every other slave reads.
// "Syncing" is honoured only for members of the builder's sync role (procGetVar), so the sync's
// logins must be members of it.
//
// Writers wait for a cycle: the cycle holds "SyncLogs" in share mode on both databases from before
// it reads either log until it commits, and the change-log triggers take the table in row
// exclusive mode before they read the current cycle id. A writer that logged a change before the
// cycle is waited for (its entry is in the window the cycle reads); one that logs after waits for
// the cycle's commit and stamps its entry with the new cycle. The engine's transactions are READ
// COMMITTED, so every statement after the lock sees what the writers committed.
#pragma once

#include "schema/PGScriptor.h"

namespace vantrel {

class TPGSyncManager : public TDBSyncManager {
 public:
  using TDBSyncManager::TDBSyncManager;
  ~TPGSyncManager() override;
  // The session variable "globals.<vName>" of the transaction's connection.
  void SetSyncVariable(TqucSQLTransaction* vTrans, const String& vName, const String& vValue) override;
  // "SyncLogs" in share mode on both sides (see above), then "Syncing".
  void BeforeSync() override;
  // "Syncing" keeps the replay out of the slave's log.
  bool ReplayLogged() const override { return false; }
  // "Syncing" back to "0" (a lost connection is left alone: its session is gone).
  void AfterSync() override;
  // How long a cycle waits for the open transactions of writers to end, and its replay for a row
  // another transaction holds (milliseconds, 30,000; 0: without limit). A cycle that waited longer
  // fails (rolled back on both sides, logged).
  int32_t LogLockTimeout() const { return FLogLockTimeout; }
  void SetLogLockTimeout(int32_t v) { FLogLockTimeout = v > 0 ? v : 0; }

 protected:
  // A transaction-scoped advisory lock in both databases: a second cycle of the same slave, or of
  // another slave of the same master, is refused while one runs (overlapping cycles replayed the
  // same entries twice, and a window read before another cycle's commit missed its entries).
  void LockPair() override;
  // A lock the replay waited for past the time-out is named as such.
  void SyncCycle(int64_t vLastID, int64_t vLastFinal) override;

 private:
  void LockLog(TqucSQLTransaction* vTrans, const char16_t* vSide);
  int32_t FLogLockTimeout = 30000;
};

class TPGSyncScriptor : public TPGScriptor {
 public:
  ~TPGSyncScriptor() override;
  static String ClassName() { return u"TPGSyncScriptor"; }
  String Name() const override { return u"PGSyncScriptor"; }

 protected:
  TDBSyncManagerClass GetSyncManagerClass() const override { return SyncManagerClassOf<TPGSyncManager>(); }
};

}  // namespace vantrel
