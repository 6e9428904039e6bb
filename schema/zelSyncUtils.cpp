/*
 * Replicates changes between a master and a slave database in cycles recorded in the "Syncs" table
 * of both. TDBSyncManager opens one connection and one transaction per side from the builder's
 * parameters. Sync connects, checks the pair and runs SyncCycle, then commits the master before
 * the slave; any failure rolls both back. SyncCycle registers the cycle on both sides and walks
 * the master's change log and then the slave's, in portions. Each entry goes to a per-table worker
 * from TDBSyncItems; the workers finish, and the cycle's final id is written. TSyncHash is a
 * chained hash of 64-bit master ids whose entries it owns.
 */
#include "schema/zelSyncUtils.h"

#include <functional>

#include "database/zelDB_rows.h"
#include "database/zelSQL.h"
#include "framework/zelClasses_logger.h"
#include "platform/Exceptions.h"

namespace vantrel {

namespace {

// Twenty em dashes.
String SyncDashes() { return String(20, u'\u2014'); }

// A failure's text on one line, without the server's DETAIL and later lines (they repeat the
// failing row's values and the statement); the lines before them say what failed ("Postgre
// connection failed" and then why).
String SyncFailureReason(const String& vText) {
  String reason;
  size_t start = 0;
  // Using <= lets a text whose last line has no line break still have that line read; an empty
  // text makes one pass over an empty line and returns an empty reason. With "\r\n" breaks, the
  // empty piece between the two characters is skipped. Example: "Postgre connection
  // failed\nrefused\nDETAIL: x" gives "Postgre connection failed refused".
  while (start <= vText.size()) {
    size_t end = vText.find_first_of(u"\r\n", start);
    if (end == String::npos) end = vText.size();
    const String line = Trim(vText.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    bool extra = false;
    for (const char16_t* field : {u"DETAIL:", u"HINT:", u"CONTEXT:", u"QUERY:", u"STATEMENT:", u"LINE "})
      extra = extra || line.starts_with(field);
    // The first line that starts with one of these prefixes ends the reason, so every line after
    // it is dropped too, even lines without a prefix.
    if (extra) break;
    reason += (reason.empty() ? u"" : u" ") + line;
  }
  return reason;
}

}  // namespace

String SyncActionName(TSyncAction vAction) {
  switch (vAction) {
    case saInsert: return u"Insert";
    case saUpdate: return u"Update";
    case saDelete: return u"Delete";
  }
  // Reached only for a value outside the three enumerators, which gives an empty name.
  return String();
}

TSyncAction ParseSyncAction(const String& vText) {
  if (!vText.empty()) {
    // Only the first character decides, so "Insert", "ins" and "i" all give saInsert; an empty
    // text or any other first character falls through to the exception.
    switch (vText[0]) {
      case u'I':
      case u'i': return saInsert;
      case u'U':
      case u'u': return saUpdate;
      case u'D':
      case u'd': return saDelete;
      default: break;
    }
  }
  throw Exception(u"Invalid Action");
}

void ReadLastSync(TqucSQLTransaction* vTrans, int64_t& vSyncID, int64_t& vSyncFinal,
                  const TSQLEngine& vEngine) {
  TSQLGather gather;
  gather.SetSQLEngine(vEngine);
  gather.TableName = u"Syncs";
  gather.RegisterField(u"SyncID");
  gather.RegisterField(u"SyncFinal");
  gather.RegisterOrder(u"SyncID", true);
  gather.Limit = u"1";
  Owned<TqucSQLCommand> cmd = vTrans->CreateCommand(gather.MakeSelectSQL());
  // Both outputs are zeroed before Execute, so a table with no rows leaves 0 and 0.
  vSyncID = 0;
  vSyncFinal = 0;
  if (cmd->Execute()) {
    int64_t value = 0;
    if (cmd->Fields()->Items(0)->TryGetAsInt64(value)) vSyncID = value;
    // Reset so that a null "SyncFinal" reads 0 rather than keeping the "SyncID" value.
    value = 0;
    if (cmd->Fields()->Items(1)->TryGetAsInt64(value)) vSyncFinal = value;
  }
  cmd->Close();
}

int64_t AddSyncRow(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal, TDateTime vDate,
                   const String& vGuid, int32_t vMode, const TSQLEngine& vEngine) {
  TStringArray fields;
  // With vSyncID 0 the column is left out so the database assigns it; with 7 the columns are
  // "SyncID, SyncFinal, SyncGuid, SyncDate, SyncMode" and the values are "?SyncID, ?SyncFinal, …",
  // each parameter named after its column.
  if (vSyncID != 0) fields.push_back(u"SyncID");
  for (const char16_t* f : {u"SyncFinal", u"SyncGuid", u"SyncDate", u"SyncMode"}) fields.push_back(f);
  String columns, values;
  for (const String& field : fields) {
    columns += (columns.empty() ? u"" : u", ") + vEngine.StrictDBName(field);
    values += (values.empty() ? u"" : u", ") + (u"?" + field);
  }
  Owned<TqucSQLCommand> cmd = vTrans->CreateCommand(
      Format(u"insert into %s (%s) values (%s) returning %s",
             {vEngine.StrictDBName(u"Syncs"), columns, values, vEngine.StrictDBName(u"SyncID")}));
  if (vSyncID != 0) cmd->GetParam(u"SyncID")->SetAsInt64(vSyncID);
  cmd->GetParam(u"SyncFinal")->SetAsInt64(vSyncFinal);
  cmd->GetParam(u"SyncDate")->SetValue(Variant::FromDate(vDate));
  cmd->GetParam(u"SyncGuid")->SetAsString(vGuid);
  cmd->GetParam(u"SyncMode")->SetAsInteger(vMode);
  int64_t id = 0;
  // The "returning" clause yields the row's id; no row, or a null, answers 0.
  if (cmd->Execute() && !cmd->Fields()->Items(0)->TryGetAsInt64(id)) id = 0;
  cmd->Close();
  return id;
}

void SetSyncFinal(TqucSQLTransaction* vTrans, int64_t vSyncID, int64_t vSyncFinal,
                  const TSQLEngine& vEngine) {
  // Both ids are formatted into the text as numbers, not bound; only the row with that "SyncID"
  // changes.
  vTrans->Execute(Format(u"update %s set  %s = %d where %s = %d",
                         {vEngine.StrictDBName(u"Syncs"), vEngine.StrictDBName(u"SyncFinal"), vSyncFinal,
                          vEngine.StrictDBName(u"SyncID"), vSyncID}));
}

// ---- TzelSyncScriptor ---------------------------------------------------------------------------------

bool TzelSyncScriptor::Sync() {
  const TDBSyncManagerClass managerClass = GetSyncManagerClass();
  // Without a manager class nothing is connected or changed. The manager is owned here and
  // destroyed when Sync returns, which releases its connections.
  if (!managerClass) return false;
  Owned<TDBSyncManager> manager = managerClass(this);
  return manager->Sync();
}

// ---- TSyncHash ----------------------------------------------------------------------------------------

TSyncHash::TSyncHash(uint32_t vSize) : FSize(vSize) {
  // BucketOf takes the hash modulo FSize, so a size of 0 would divide by zero.
  if (vSize == 0) throw Exception(u"Size = 0 !");
  Buckets.assign(vSize, nullptr);
}

TSyncHash::~TSyncHash() { Clear(); }

PSyncHashItem TSyncHash::Add(PSyncHashItem vItem) {
  PSyncHashItem& head = Buckets[BucketOf(vItem->Key)];
  // Head insertion with no duplicate check: an older entry of the same key stays further down the
  // chain, hidden from Find until the newer one is removed.
  vItem->Next = head;
  head = vItem;
  return vItem;
}

PSyncHashItem TSyncHash::Add(uint64_t vKey, uint64_t vSlaveID, uint64_t vSrcID, uint64_t vDstID) {
  auto* item = new TSyncHashItem;
  item->Key = vKey;
  item->SlaveID = vSlaveID;
  item->SrcID = vSrcID;
  item->DstID = vDstID;
  return Add(item);
}

PSyncHashItem TSyncHash::Find(uint64_t vKey) {
  // Remove and Clear reset FLastFind, so this shortcut never answers a freed entry; a miss stores
  // nullptr.
  if (FLastFind && FLastFind->Key == vKey) return FLastFind;
  PSyncHashItem item = Buckets[BucketOf(vKey)];
  while (item && item->Key != vKey) item = item->Next;
  FLastFind = item;
  return item;
}

bool TSyncHash::Modify(uint64_t vKey, uint64_t vSlaveID, uint64_t vSrcID, uint64_t vDstID) {
  // Changes only the entry Find answers (the newest of the key); an absent key is not inserted.
  PSyncHashItem item = Find(vKey);
  if (!item) return false;
  item->SlaveID = vSlaveID;
  item->SrcID = vSrcID;
  item->DstID = vDstID;
  return true;
}

void TSyncHash::Remove(uint64_t vKey) {
  // Walking a pointer to the link lets the same code unlink a chain head and an inner entry; an
  // absent key does nothing.
  PSyncHashItem* link = &Buckets[BucketOf(vKey)];
  while (*link && (*link)->Key != vKey) link = &(*link)->Next;
  PSyncHashItem item = *link;
  if (!item) return;
  *link = item->Next;
  if (item == FLastFind) FLastFind = nullptr;
  delete item;
}

uint64_t TSyncHash::ValueOf(uint64_t vKey) {
  PSyncHashItem item = Find(vKey);
  // NoValue has all bits set, so it is told apart from a SlaveID of 0.
  return item ? item->SlaveID : NoValue;
}

void TSyncHash::Clear() {
  for (PSyncHashItem& head : Buckets) {
    while (head) {
      PSyncHashItem next = head->Next;
      delete head;
      head = next;
    }
  }
  // Buckets stay allocated and empty, so the hash can be filled again after Clear.
  FLastFind = nullptr;
}

// ---- TDBSyncManager -----------------------------------------------------------------------------------

namespace {

Owned<TqucSQLConnection> SyncConnection(TzelCustomScriptor* vScriptor, const char16_t* vName,
                                        const char16_t* vHost, const char16_t* vPort, const char16_t* vUser,
                                        const char16_t* vPassword) {
  // Only configures the connection; Sync connects it later.
  Owned<TqucSQLConnection> connection = vScriptor->CreateConnection();
  if (!connection) throw Exception(u"The builder makes no connections");
  IMiscParams* params = vScriptor->Params();
  connection->SetResource(params->Param(vName)->GetAsString());
  connection->SetHost(params->Param(vHost)->GetAsString());
  connection->SetPort(params->Param(vPort)->GetAsString());
  connection->SetUserName(params->Param(vUser)->GetAsString());
  connection->SetPassword(params->Param(vPassword)->GetAsString());
  return connection;
}

}  // namespace

TDBSyncManager::TDBSyncManager(TzelCustomScriptor* vScriptor)
    : FDBSyncItems(New<TDBSyncItems>(this)), FScriptor(vScriptor) {
  // The master is the source and the slave the destination; both transactions are created here but
  // started only in Sync.
  FSrcConn = SyncConnection(vScriptor, u"MasterName", u"MasterHost", u"MasterPort", u"MasterUserName",
                            u"MasterPassword");
  FDstConn = SyncConnection(vScriptor, u"DBName", u"DBHost", u"DBPort", u"DBUserName", u"DBPassword");
  FSrcTrans = FSrcConn->CreateTransaction();
  FDstTrans = FDstConn->CreateTransaction();
  // The "Table" items are what tableOf searches by the log entry's guid.
  FTables = vScriptor->Root()->EnumClassing(u"Table");
}

TDBSyncManager::~TDBSyncManager() {
  // Workers go first because their prepared commands belong to the transactions; each transaction
  // is released before its connection.
  FDBSyncItems.reset();
  FTables.reset();
  FSrcTrans.reset();
  FSrcConn.reset();
  FDstTrans.reset();
  FDstConn.reset();
}

const TSQLEngine& TDBSyncManager::Engine() const {
  return FScriptor->SQLMaker() ? FScriptor->SQLMaker()->SQLEngine() : DefaultSQLEngine();
}

void TDBSyncManager::LogText(const String& vText) { WriteLog(vText, clNone); }

TzelSQLItem* TDBSyncManager::FindItem(const String& vClass, const String& vName) {
  TzelSQLItem* item = FScriptor->Root()->FindItem(vClass, vName);
  // The hook may replace the found item through its reference argument.
  DoFindItem(vClass, vName, item);
  return item;
}

bool TDBSyncManager::ExecuteCommand(TqucSQLCommand* vCommand, TqucSQLCommand* vSource) {
  try {
    return vCommand->Execute();
  } catch (...) {
    // With a source, the dump shows the source's fields and the failing command's parameters; the
    // exception is then rethrown unchanged.
    if (vSource)
      DumpCommands(vSource, vCommand);
    else
      DumpCommands(vCommand, nullptr);
    throw;
  }
}

void TDBSyncManager::DumpCommands(TqucSQLCommand* vSource, TqucSQLCommand* vDestination) {
  // Generic so one lambda lists both Fields and Params; a null list gives an empty text.
  auto listOf = [](auto* items) {
    String list;
    if (!items) return list;
    try {
      for (TListIndex i = 0; i < items->Count(); ++i) {
        auto* item = items->Items(i);
        list += Format(u"    %s = %s\r", {item->GetName(), DescribeLoggedValue(*item)});
      }
    } catch (...) {
      // The list stops at the item that cannot be read.
    }
    return list;
  };
  try {
    if (vSource && !vSource->SQL()->Text().empty()) {
      LogText(vSource->SQL()->Text());
      LogText(u"  Source Query:");
      LogText(listOf(vSource->Fields()));
    }
    if (vDestination && !vDestination->SQL()->Text().empty()) {
      LogText(u"  Destination Query:");
      LogText(vDestination->SQL()->Text());
      LogText(listOf(vDestination->Params()));
    }
  } catch (...) {
    // A dump never hides the failure it reports.
  }
}

void TDBSyncManager::StartSync() {
  LogText(SyncDashes() + u"START" + SyncDashes());
  if (TGauge* gauge = GetGauge()) {
    gauge->SetMax(100);
    gauge->SetSubMax(100);
  }
}

void TDBSyncManager::EndSync() {
  if (TGauge* gauge = GetGauge()) {
    gauge->SetSubPosition(0);
    gauge->SetPosition(0);
  }
  LogText(SyncDashes() + u"END" + SyncDashes());
  FDBSyncItems->Clear();
}

bool TDBSyncManager::Check() {
  Owned<TDatabaseInfoList> src = FScriptor->Check(FSrcTrans.get());
  Owned<TDatabaseInfoList> dst = FScriptor->Check(FDstTrans.get());
  // Any state flag on either side fails the check before names or modes are compared.
  if (!src->State.IsEmpty() || !dst->State.IsEmpty()) {
    if (src->State.Contains(dsInvalid)) LogText(u"Invalida Database in Source Database !");
    if (src->State.Contains(dsNeedRebuild)) LogText(u"Need Rebuild Source Database !");
    if (dst->State.Contains(dsInvalid)) LogText(u"Invalida Database in Destination Database !");
    if (dst->State.Contains(dsNeedRebuild)) LogText(u"Need Rebuild Destination Database !");
    return false;
  }
  String missing;
  // Every database listed on the source must exist on the destination; extra destination databases
  // are allowed.
  for (TListIndex i = 0; i < src->Count(); ++i) {
    const String& name = src->Items(i)->Name;
    if (dst->FindByName(name)) continue;
    missing += (missing.empty() ? u"" : u",") + name;
  }
  if (!missing.empty()) {
    LogText(Format(u"Missing Databases: %s", {missing}));
    return false;
  }
  if (src->Mode != dmMaster) {
    LogText(u"source database not master!");
    return false;
  }
  if (dst->Mode != dmSlave) {
    LogText(u"Destination database not slave!");
    return false;
  }
  // An empty master guid fails even when the slave's MasterGuid is empty too.
  if (src->Guid.empty() || src->Guid != dst->MasterGuid) {
    LogText(u"Destination database not slave of Source Databse!");
    return false;
  }
  return true;
}

bool TDBSyncManager::CheckHalfCommit() {
  String slaveGuid;
  {
    Owned<TzelCustomDBIni> slave = FScriptor->CreateDBIni(FDstTrans.get(), u"System", u"Sys");
    // "_" is the default when the slave has no guid; the master's query then looks for that text.
    slaveGuid = slave->ReadString(u"System", u"Guid", u"_");
  }
  int64_t lastID = 0, lastFinal = 0;
  ReadLastSync(FDstTrans.get(), lastID, lastFinal, Engine());
  // Finished cycles of this slave on the master are its mode-100 rows with a nonzero "SyncFinal".
  // Example: master maximum 42, slave last 41 refuses; 41 and 41 pass. With no such row, max is
  // null, reads 0 and passes.
  Owned<TqucSQLCommand> command =
      FSrcTrans->CreateCommand(Format(u"select max(%s) from %s where %s = ?Guid and %s = 100 and %s <> 0",
                                      {QuoteName(u"SyncID"), QuoteName(u"Syncs"), QuoteName(u"SyncGuid"),
                                       QuoteName(u"SyncMode"), QuoteName(u"SyncFinal")}));
  command->GetParam(u"Guid")->SetAsString(slaveGuid);
  int64_t masterLast = 0;
  if (ExecuteCommand(command.get(), nullptr)) {
    if (!command->Fields()->Items(0)->TryGetAsInt64(masterLast)) masterLast = 0;
  }
  command->Close();
  if (masterLast <= lastID) return true;
  LogText(
      Format(u"Sync refused: the master finished the cycle %d of this slave, whose commit on the slave "
             u"failed (the slave's last cycle is %d); replaying now would write the slave's changes "
             u"twice. Restore the pair (for example make the slave again) before the next sync.",
             {masterLast, lastID}));
  return false;
}

bool TDBSyncManager::Sync() {
  StartSync();
  BeginLogTick();
  struct TFinally {
    TDBSyncManager* Self;
    // Runs on every way out, exceptions included; its own errors are swallowed so they cannot
    // replace the result or the pending exception.
    ~TFinally() {
      try {
        EndLogTick(u"Sync");
        Self->EndSync();
      } catch (...) {
      }
    }
  } finally{this};
  bool completed = false;
  try {
    // A database that cannot be reached is a failed cycle too (logged, false).
    FSrcConn->Connect();
    FDstConn->Connect();
    FSrcTrans->StartTransaction();
    FDstTrans->StartTransaction();
    LockPair();
    // When a check fails, both transactions still commit below and Sync answers false.
    if (Check() && CheckHalfCommit()) {
      BeforeSync();
      try {
        int64_t lastID = 0, lastFinal = 0;
        ReadLastSync(FDstTrans.get(), lastID, lastFinal, Engine());
        SyncCycle(lastID, lastFinal);
      } catch (...) {
        // AfterSync runs whether or not the cycle throws; the exception then goes to the outer
        // handler.
        AfterSync();
        throw;
      }
      AfterSync();
      completed = true;
    }
    // The master commits first; a slave commit failing after it is the state CheckHalfCommit
    // refuses later.
    FSrcTrans->Commit();
    BeforeSlaveCommit();
    FDstTrans->Commit();
  } catch (...) {
    LogText(u"Sync failed: " + SyncFailureReason(ExceptionText(std::current_exception())));
    FDBSyncItems->Clear();  // their commands go before the transactions end
    for (TqucSQLTransaction* transaction : {FSrcTrans.get(), FDstTrans.get()}) {
      try {
        // Only active transactions are rolled back, and a failing rollback does not stop the other
        // one.
        if (transaction->Active()) transaction->Rollback();
      } catch (...) {
        // A lost connection has rolled back on its own.
      }
    }
    return false;
  }
  return completed;
}

void TDBSyncManager::SyncCycle(int64_t vLastID, int64_t vLastFinal) {
  // Kept for the workers through LastID while the cycle runs.
  FLastID = vLastID;
  struct TEmptyLine {
    TDBSyncManager* Self;
    ~TEmptyLine() {
      try {
        Self->LogText(String());
      } catch (...) {
      }
    }
  } emptyLine{this};
  const TSQLEngine& engine = Engine();
  // The cycle's registration in both databases.
  const int64_t cycleID = FSrcConn->GetNextID(u"SyncSequence", 1);
  {
    Owned<TzelCustomDBIni> master = FScriptor->CreateDBIni(FSrcTrans.get(), u"System", u"Sys");
    Owned<TzelCustomDBIni> slave = FScriptor->CreateDBIni(FDstTrans.get(), u"System", u"Sys");
    const TDateTime now = Now();
    // Each side's row carries the other side's guid, mode 100 and "SyncFinal" 0; the master's row
    // is what CheckHalfCommit later matches by the slave's guid.
    AddSyncRow(FSrcTrans.get(), cycleID, 0, now, slave->ReadString(u"System", u"Guid", u"_"), 100, engine);
    AddSyncRow(FDstTrans.get(), cycleID, 0, now, master->ReadString(u"System", u"Guid", u"_"), 100, engine);
  }
  // A second sequence number becomes the cycle's final id: handed to both sides as the "SyncID"
  // variable now and written as "SyncFinal" only after every entry is applied.
  const int64_t finalID = FSrcConn->GetNextID(u"SyncSequence", 1);
  const String finalText = finalID == 0 ? String() : IntToStr(finalID);
  SetSyncVariable(FSrcTrans.get(), u"SyncID", finalText);
  SetSyncVariable(FDstTrans.get(), u"SyncID", finalText);

  auto tableOf = [this](TqucSQLCommand* command) {
    const String guid = command->GetField(u"SclgGuid")->AsString();
    TzelSQLItem* table = FTables->FindGuid(guid);
    // An entry of an unknown table fails the whole cycle.
    if (!table) throw Exception(u"missing table :" + guid);
    return table;
  };
  auto idOf = [](TqucSQLCommand* command, const char16_t* name, bool required) {
    int64_t value = 0;
    TqucField* field = command->GetField(name);
    if (field && field->TryGetAsInt64(value)) return value;
    // A required id that is missing or null throws; an optional one reads 0.
    if (required) throw Exception(Format(u"Log entry without %s", {String(name)}));
    return int64_t{0};
  };

  // A log is walked in portions (by "SclgID"), so a long one never sits in memory as a whole.
  auto walk = [this](TqucSQLTransaction* trans, const String& columns, const String& condition,
                     const std::function<void(TqucSQLCommand*)>& apply) {
    Owned<TqucSQLCommand> logs =
        trans->CreateCommand(Format(u"select %s from %s where %s and %s > ?After order by %s limit %d",
                                    {columns, QuoteName(u"SyncLogs"), condition, QuoteName(u"SclgID"),
                                     QuoteName(u"SclgID"), FLogPortion}));
    // Starting at -1 takes every id from 0 up. Each portion continues past the last id read, and a
    // portion shorter than FLogPortion ends the walk. Example: 25,000 rows at 10,000 read 10,000,
    // 10,000, 5,000; exactly 20,000 needs a third, empty query.
    int64_t after = -1;
    for (;;) {
      logs->GetParam(u"After")->SetAsInt64(after);
      int32_t count = 0;
      for (bool row = ExecuteCommand(logs.get(), nullptr); row; row = logs->Next()) {
        ++count;
        after = logs->GetField(u"SclgID")->AsInt64();
        apply(logs.get());
      }
      logs->Close();
      if (count < FLogPortion) break;
    }
  };

  LogText(u"Syncing M --> S: ");
  // Master entries from the slave's last cycle up to, but not including, this cycle, except those
  // tagged with the previous cycle's final id, the value that cycle handed both sides as "SyncID".
  walk(FSrcTrans.get(),
       Format(u"%s, %s, %s, %s, %s", {QuoteName(u"SclgID"), QuoteName(u"SclgGuid"), QuoteName(u"SclgAction"),
                                      QuoteName(u"SclgCode"), QuoteName(u"SclgSyncID")}),
       Format(u"%s >= %d  and %s < %d and %s <> %d", {QuoteName(u"SclgSync"), vLastID, QuoteName(u"SclgSync"),
                                                      cycleID, QuoteName(u"SclgSync"), vLastFinal}),
       [&](TqucSQLCommand* logs) {
         TzelSQLItem* table = tableOf(logs);
         const int64_t entryID = idOf(logs, u"SclgSyncID", true);
         TDBSyncItem* worker = FDBSyncItems->GetOrCreate(table);
         const String code = logs->GetField(u"SclgCode")->AsString();
         TSyncAction action = ParseSyncAction(logs->GetField(u"SclgAction")->AsString());
         String message;
         // CheckConflict may change the action through its reference. A reported conflict is
         // logged and thrown, so the whole cycle rolls back.
         if (worker->CheckConflict(entryID, code, action, message)) {
           LogText(message);
           throw Exception(message);
         }
         worker->ApplyLog(action, entryID, 0, sdMTS);
       });

  LogText(u"Syncing S --> M: ");
  // Each entry goes once replayed: one committed on the slave after the walk read its portion (by
  // a transaction older than the cycle) stays for the next cycle.
  Owned<TqucSQLCommand> replayed = FDstTrans->CreateCommand(
      Format(u"delete from %s where %s = ?ID", {QuoteName(u"SyncLogs"), QuoteName(u"SclgID")}));
  // Paging by "SclgID" above the last id read keeps the walk correct while already read entries
  // are deleted on the same transaction.
  walk(FDstTrans.get(), u"*", Format(u"%s<%d", {QuoteName(u"SclgSync"), cycleID}), [&](TqucSQLCommand* logs) {
    TzelSQLItem* table = tableOf(logs);
    TDBSyncItem* worker = FDBSyncItems->GetOrCreate(table);
    const TSyncAction action = ParseSyncAction(logs->GetField(u"SclgAction")->AsString());
    worker->ApplyLog(action, idOf(logs, u"SclgSyncID", true), idOf(logs, u"SclgSyncMaster", false), sdSTM);
    // Prepared on first use, so a slave log with no entries never prepares it.
    if (!replayed->Prepared()) replayed->Prepare();
    replayed->GetParam(u"ID")->SetAsInt64(logs->GetField(u"SclgID")->AsInt64());
    ExecuteCommand(replayed.get(), nullptr);
  });
  // Released before the workers finish and before the transactions end.
  replayed.reset();
  LogText(u"\rDelete Slave Logs ................\r");
  FDBSyncItems->Finish();
  // A nonzero "SyncFinal" on both rows marks the cycle finished, which is what CheckHalfCommit
  // counts on the master.
  SetSyncFinal(FSrcTrans.get(), cycleID, finalID, engine);
  SetSyncFinal(FDstTrans.get(), cycleID, finalID, engine);
  LogText(u"\rCompleted Successfully ................\r");
}

}  // namespace vantrel
