#include "schema/PGScriptor_sync.h"

#include "platform/Exceptions.h"

namespace vantrel {

TPGSyncManager::~TPGSyncManager() = default;
TPGSyncScriptor::~TPGSyncScriptor() = default;

void TPGSyncManager::SetSyncVariable(TqucSQLTransaction* vTrans, const String& vName, const String& vValue) {
  dynamic_cast<TzelPGConnection&>(*vTrans->Connection()).SetVariable(vName, vValue);
}

void TPGSyncManager::LockPair() {
  // One key for every cycle; a lock of the master's database and one of the slave's.
  const struct {
    TqucSQLTransaction* Transaction;
    const char16_t* Refusal;
  } sides[] = {{DstTrans(), u"another sync cycle of this slave is running"},
               {SrcTrans(), u"another sync cycle of this master is running"}};
  for (const auto& side : sides) {
    Owned<TqucSQLCommand> command =
        side.Transaction->CreateCommand(u"select pg_try_advisory_xact_lock(7140213)::integer");
    int64_t locked = 0;
    if (command->Execute() && !command->Fields()->Items(0)->TryGetAsInt64(locked)) locked = 0;
    command->Close();
    if (!locked) throw Exception(side.Refusal);
  }
}

void TPGSyncManager::LockLog(TqucSQLTransaction* vTrans, const char16_t* vSide) {
  try {
    vTrans->Execute(Format(u"set local lock_timeout = %d", {FLogLockTimeout}));
    // The time-out stays for the whole cycle: a row the replay writes that a user holds (select for
    // update, left open) would otherwise keep the cycle, and every writer waiting for it, forever.
    vTrans->Execute(u"lock table " + QuoteName(u"SyncLogs") + u" in share mode");
  } catch (...) {
    const String text = ExceptionText(std::current_exception());
    if (text.find(u"lock timeout") != String::npos)
      throw Exception(Format(u"open transactions on the %s kept its change log busy longer than the lock "
                             u"time-out (%d ms)",
                             {String(vSide), FLogLockTimeout}),
                      std::nullopt, std::current_exception());
    throw Exception(Format(u"the change log of the %s could not be locked: %s", {String(vSide), text}),
                    std::nullopt, std::current_exception());
  }
}

void TPGSyncManager::SyncCycle(int64_t vLastID, int64_t vLastFinal) {
  try {
    TDBSyncManager::SyncCycle(vLastID, vLastFinal);
  } catch (...) {
    if (ExceptionText(std::current_exception()).find(u"lock timeout") == String::npos) throw;
    throw Exception(Format(u"another transaction held what the replay writes longer than the lock time-out "
                           u"(%d ms)",
                           {FLogLockTimeout}),
                    std::nullopt, std::current_exception());
  }
}

void TPGSyncManager::BeforeSync() {
  // Before either log is read (the pair is checked: both have the table).
  LockLog(SrcTrans(), u"master");
  LockLog(DstTrans(), u"slave");
  SetSyncVariable(SrcTrans(), u"Syncing", u"1");
  SetSyncVariable(DstTrans(), u"Syncing", u"1");
}

void TPGSyncManager::AfterSync() {
  for (TqucSQLTransaction* transaction : {SrcTrans(), DstTrans()}) {
    try {
      SetSyncVariable(transaction, u"Syncing", u"0");
    } catch (...) {
      // The cycle's own failure (a lost connection) is what gets reported.
    }
  }
}

}  // namespace vantrel
