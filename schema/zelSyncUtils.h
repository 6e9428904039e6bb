// zelSyncUtils: the builder with a Sync operation (TzelSyncScriptor, the base of the engine
// builders) and the routines that read and write the cycle table "Syncs".
#pragma once

#include <cstdint>

#include "schema/zelScriptor.h"

namespace vantrel {

enum TSyncAction : uint8_t { saInsert, saUpdate, saDelete };

class TzelSyncScriptor : public TzelCustomScriptor {
 public:
  // Runs a replication with the manager class of the builder; no builder here names one, so
  // nothing happens.
  void Sync() {}

 protected:
  virtual int32_t SyncLevel() const { return 0; }
};

// "I", "U", "D" (first character, case ignored); Exception "Invalid Action" otherwise.
TSyncAction ParseSyncAction(const String& vText);
// Sync IDs are 64-bit throughout (the "Syncs" columns are bigint).
// The newest "Syncs" row's "SyncID" and "SyncFinal" (0 and 0 without a row; null reads 0).
// Names are quoted with the given dialect (the builder's maker's).
void ReadLastSync(TqucSQLTransaction* vTrans, int64_t& vSyncID, int64_t& vSyncFinal,
                  const TSQLEngine& vEngine = DefaultSQLEngine());
// Inserts a "Syncs" row; vSyncID 0 lets the database assign it. Answers the row's "SyncID".
// "SyncDate" is bound as a date-time, so a connection that corrects date-times stores it the way
// it reads its "timestamp" columns back.
int64_t AddSyncRow(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal, TDateTime vDate,
                   const String& vGuid, int32_t vMode, const TSQLEngine& vEngine = DefaultSQLEngine());
void SetSyncFinal(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal,
                  const TSQLEngine& vEngine = DefaultSQLEngine());

}  // namespace vantrel
