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
#pragma once

#include "schema/PGScriptor.h"

namespace vantrel {

class TPGSyncManager : public TDBSyncManager {
 public:
  using TDBSyncManager::TDBSyncManager;
  ~TPGSyncManager() override;
  // The session variable "globals.<vName>" of the transaction's connection.
  void SetSyncVariable(TqucSQLTransaction* vTrans, const String& vName, const String& vValue) override;
  void BeforeSync() override;
  // "Syncing" keeps the replay out of the slave's log.
  bool ReplayLogged() const override { return false; }
  // "Syncing" back to "0" (a lost connection is left alone: its session is gone).
  void AfterSync() override;

 protected:
  // A transaction-scoped advisory lock in both databases: a second cycle of the same slave, or of
  // another slave of the same master, is refused while one runs (overlapping cycles replayed the
  // same entries twice, and a window read before another cycle's commit missed its entries).
  void LockPair() override;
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
