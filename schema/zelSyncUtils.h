// zelSyncUtils: master/slave replication.
//
//   TzelSyncScriptor   the builder with a Sync operation (the base of the engine builders); Sync
//                      runs the manager that GetSyncManagerClass names (none in this class)
//   TDBSyncManager     one run between a master and a slave connection: the check that the pair
//                      may be synchronised, the cycle, its logging and the dumps of failing rows
//   TDBSyncItem        the per-table workers that replay single change-log entries (kinds: Cache,
//                      Info, Data, Detail) and TDBSyncItems, their list
//   TSyncHash          the chained hash with which a Cache worker maps master ids to local keys
//   ReadLastSync, AddSyncRow, SetSyncFinal: the routines over the cycle table "Syncs"
//
// Sync ids, master ids and keys are 64-bit throughout (the columns are bigint). Every table and
// column name goes through the builder's dialect (QuoteName); values from the other database are
// bound as parameters or written as numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "schema/zelScriptor.h"

namespace vantrel {

enum TSyncAction : uint8_t { saInsert, saUpdate, saDelete };
enum TSyncDirection : uint8_t { sdMTS, sdSTM };  // master to slave, slave to master

// "Insert", "Update", "Delete".
String SyncActionName(TSyncAction vAction);

class TDBSyncManager;
using TDBSyncManagerClass = Owned<TDBSyncManager> (*)(TzelCustomScriptor* vScriptor);

class TzelSyncScriptor : public TzelCustomScriptor {
 public:
  // Runs one replication (Params: the slave's DBName, DBHost, DBPort, DBUserName, DBPassword and
  // the master's MasterName, MasterHost, MasterPort, MasterUserName, MasterPassword) with the
  // manager class of the builder. True when a cycle completed; false without a manager class
  // (nothing is touched) and when the check or the cycle failed (the reason is logged). A failure
  // to connect or to start a transaction is raised.
  bool Sync();

 protected:
  virtual int32_t SyncLevel() const { return 0; }
  virtual TDBSyncManagerClass GetSyncManagerClass() const { return nullptr; }
};

// "I", "U", "D" (first character, case ignored); Exception "Invalid Action" otherwise.
TSyncAction ParseSyncAction(const String& vText);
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

// ---- TSyncHash --------------------------------------------------------------------------------------

struct TSyncHashItem {
  TSyncHashItem* Next = nullptr;
  uint64_t Key = 0;      // the master id
  uint64_t SlaveID = 0;  // the slave's sync id of the row
  uint64_t SrcID = 0;    // the row's key on the master
  uint64_t DstID = 0;    // the row's key on the slave
};
using PSyncHashItem = TSyncHashItem*;

// A fixed number of buckets, each a chain; the newest entry of a key is found first, and the
// entry the last Find returned is answered again without a walk. Owns its entries.
class TSyncHash : public TObject {
 public:
  static constexpr uint64_t NoValue = ~uint64_t{0};
  // Exception "Size = 0 !" for 0.
  explicit TSyncHash(uint32_t vSize);
  ~TSyncHash() override;
  TSyncHash(const TSyncHash&) = delete;
  TSyncHash& operator=(const TSyncHash&) = delete;

  virtual uint64_t HashOf(uint64_t vKey) const { return vKey; }
  virtual uint32_t BucketOf(uint64_t vKey) const { return static_cast<uint32_t>(HashOf(vKey) % FSize); }

  // Takes an entry made with new; it goes to the head of its chain (before an equal key).
  PSyncHashItem Add(PSyncHashItem vItem);
  PSyncHashItem Add(uint64_t vKey, uint64_t vSlaveID, uint64_t vSrcID, uint64_t vDstID);
  PSyncHashItem Find(uint64_t vKey);
  bool Modify(uint64_t vKey, uint64_t vSlaveID, uint64_t vSrcID, uint64_t vDstID);
  // Unlinks and frees the first entry of the key.
  void Remove(uint64_t vKey);
  // SlaveID of Find(vKey), NoValue when there is none.
  uint64_t ValueOf(uint64_t vKey);
  void Clear();
  uint32_t Size() const { return FSize; }

 private:
  std::vector<PSyncHashItem> Buckets;
  uint32_t FSize;
  PSyncHashItem FLastFind = nullptr;
};

// ---- workers ------------------------------------------------------------------------------------------

struct TSyncParentInfo {
  TSyncDirection Dir = sdMTS;
  int64_t Key = 0;        // master id of the child row
  int64_t ParentKey = 0;  // master id of its parent, -1 while it is still to be looked up
};

enum TDBSyncKind : uint8_t { skAuto, skPlain, skCache, skInfo, skData, skDetail };

class TDBSyncItem : public TObject {
 public:
  TDBSyncItem(TDBSyncManager* vManager, TzelSQLItem* vTable);
  ~TDBSyncItem() override;

  const String& CodeFld() const { return FCodeFld; }
  const String& KeyFld() const { return FKeyFld; }
  const String& Name() const { return FName; }
  const String& Prefix() const { return FPrefix; }
  const String& ParentFld() const { return FParentFld; }
  TDBSyncManager* Manager() const { return FManager; }
  TzelSQLItem* TableItem() const { return FTableItem; }
  TDBSyncItem* LinkItem() const { return FLinkItem; }
  const std::vector<TDBSyncItem*>& Details() const { return FDetails; }
  int64_t KeyValue() const { return FKeyValue; }
  int64_t BaseValue() const { return FBaseValue; }
  TqucSQLTransaction* SrcTrans() const;
  TqucSQLTransaction* DstTrans() const;

  // Replays one log entry: the row is read where the change happened and written to the other
  // database. A source row that no longer exists makes an insert or update do nothing.
  void ApplyLog(TSyncAction vAction, int64_t vSyncID, int64_t vSyncMaster, TSyncDirection vDir);
  // Appends a deferred parent link unless vParentKey is 0.
  void AddParent(TSyncDirection vDir, int64_t vKey, int64_t vParentKey);
  // Destination parameter i <- source field i (by position) through the builder's AssignValue.
  void CopyValues(TqucSQLCommand* vSource, TqucSQLCommand* vDestination);
  bool IsSyncField(TzelSQLItem* vField);
  // The manager's ExecuteCommand (the dump on failure); a plain Execute without a manager.
  bool ExecuteCmd(TqucSQLCommand* vCommand, TqucSQLCommand* vOther);

  virtual void Prepare() {}
  virtual void ReadKeyBases();
  virtual void FinishSync();
  // Master-to-slave entries: whether the slave changed the row of the same code too (vMessage
  // then says how); with ConflictUseNasterData some conflicts are resolved for the master.
  virtual bool CheckConflict(int64_t vSyncID, const String& vCode, TSyncAction& vAction, String& vMessage);
  virtual bool CanApply(TSyncAction, TSyncDirection) { return true; }
  virtual void AfterApply(TSyncAction, TSyncDirection) {}
  virtual void BeforeSourceOpen(TqucSQLCommand*, TSyncAction, TSyncDirection) {}
  virtual void TranslateKeys(TqucSQLCommand* vSource, TqucSQLCommand* vDestination, TSyncAction vAction,
                             TSyncDirection vDir);
  virtual void AfterSourceOpen(TqucSQLCommand*, TSyncAction, TSyncDirection) {}
  virtual void AfterDestination(TqucSQLCommand*, TqucSQLCommand*, TSyncAction, TSyncDirection) {}
  virtual bool CanContinue() { return true; }
  virtual bool AdjustKeys(TqucSQLCommand*, TqucSQLCommand*) { return false; }
  virtual void RowApplied(int64_t /*vMasterID*/, int64_t /*vSlaveID*/, int64_t /*vMasterKey*/,
                          int64_t /*vSlaveKey*/, TSyncAction /*vAction*/, TSyncDirection /*vDir*/) {}
  // After a replayed delete of the row with that master id, whose key on the destination was
  // vDestKey (0 when unknown): details and cached keys of the row go too.
  virtual void RowDeleted(int64_t /*vMasterID*/, int64_t /*vDestKey*/, TSyncDirection /*vDir*/) {}
  virtual int64_t MapKey(int64_t vKey, TSyncDirection) { return vKey; }

  // Statement texts (the row's master id bound as "?_Row").
  String SourceSelect(TSyncDirection vDir);
  String InsertSQL(TSyncDirection vDir);
  String UpdateSQL(TSyncDirection vDir);
  String DeleteSQL(TSyncDirection vDir);

 protected:
  friend class TDBSyncItems;
  String Q(const String& vName) const;
  TqucSQLTransaction* SourceTrans(TSyncDirection vDir) const {
    return vDir == sdMTS ? SrcTrans() : DstTrans();
  }
  TqucSQLTransaction* DestTrans(TSyncDirection vDir) const { return vDir == sdMTS ? DstTrans() : SrcTrans(); }
  // One prepared command per statement kind and direction, made on first use.
  // vText is asked only when the slot is empty.
  TqucSQLCommand* Cached(Owned<TqucSQLCommand>& vSlot, TqucSQLTransaction* vTrans,
                         const std::function<String()>& vText);
  void ReleaseCommands();
  bool SlaveHasMaster(int64_t vMasterID);

  String FCodeFld, FKeyFld, FName;
  TDBSyncManager* FManager;
  TzelSQLItem* FTableItem;
  Owned<TzelSQLList> FFieldsItem;
  std::vector<TDBSyncItem*> FLinks;
  std::vector<TDBSyncItem*> FForeigns;
  String FParentFld;
  bool FSkipZero = false;
  String FManualFld, FNameFld;
  int64_t FBaseValue = 0;
  int64_t FKeyValue = 0;
  String FLinkTo, FMaster, FGenerator, FBaseFld;
  std::vector<TSyncParentInfo> FParents;
  std::vector<TDBSyncItem*> FDetails;
  TDBSyncItem* FLinkItem = nullptr;
  String FSyncMasterFldName, FSyncIDFldName, FPrefix;
  std::vector<String> FColumns;  // the column names of FFieldsItem, in order
  Owned<TqucSQLCommand> FSourceCmd[2], FInsertCmd[2], FUpdateCmd[2], FDeleteCmd[2], FKeyCmd[2], FLearnCmd,
      FConflictCmd;

 private:
  bool FSlaveMastersRead = false;
  std::unordered_set<int64_t> FSlaveMasters;  // slave rows' master ids at or past the window
  bool FSlaveCodesRead = false;
  std::unordered_set<String> FSlaveCodes;  // the codes of this table in the slave's log
};

class TDBCacheSyncItem : public TDBSyncItem {
 public:
  TDBCacheSyncItem(TDBSyncManager* vManager, TzelSQLItem* vTable);
  ~TDBCacheSyncItem() override;
  int64_t MaxKey = 0;
  TSyncHash* Hash() const { return FHash.get(); }
  int64_t MapKey(int64_t vKey, TSyncDirection vDir) override;
  void RowApplied(int64_t vMasterID, int64_t vSlaveID, int64_t vMasterKey, int64_t vSlaveKey,
                  TSyncAction vAction, TSyncDirection vDir) override;
  void RowDeleted(int64_t vMasterID, int64_t vDestKey, TSyncDirection vDir) override;
  void FinishSync() override;

 private:
  Owned<TSyncHash> FHash;
  Owned<TqucSQLCommand> FLoadSrc, FLoadDst;
};

class TDBInfoSyncItem : public TDBSyncItem {
 public:
  using TDBSyncItem::TDBSyncItem;
  ~TDBInfoSyncItem() override;
  void Prepare() override;
  void FinishSync() override;
  bool AdjustKeys(TqucSQLCommand* vSource, TqucSQLCommand* vDestination) override;

 private:
  Owned<TqucSQLCommand> FindKeyCMD;
};

class TDBDataSyncItem : public TDBSyncItem {
 public:
  using TDBSyncItem::TDBSyncItem;
  ~TDBDataSyncItem() override;
  bool AdjustKeys(TqucSQLCommand* vSource, TqucSQLCommand* vDestination) override;
};

class TDBDetailSyncItem : public TDBSyncItem {
 public:
  using TDBSyncItem::TDBSyncItem;
  ~TDBDetailSyncItem() override;
  void RowApplied(int64_t vMasterID, int64_t vSlaveID, int64_t vMasterKey, int64_t vSlaveKey,
                  TSyncAction vAction, TSyncDirection vDir) override;
  void RowDeleted(int64_t vMasterID, int64_t vDestKey, TSyncDirection vDir) override;
};

class TDBSyncItems : public TObject {
 public:
  explicit TDBSyncItems(TDBSyncManager* vManager) : FManager(vManager) {}
  ~TDBSyncItems() override;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDBSyncItem* Items(int32_t vIndex) const { return FItems.at(static_cast<size_t>(vIndex)).get(); }
  // The first worker of that table name (case ignored); nullptr for an empty name.
  TDBSyncItem* Find(const String& vName) const;
  // The table's worker, made (with its linked, foreign, detail and link-to workers) when missing.
  TDBSyncItem* GetOrCreate(TzelSQLItem* vTable, TDBSyncKind vKind = skAuto);
  // FinishSync of every worker in list order.
  void Finish();
  void Clear() { FItems.clear(); }

 private:
  TDBSyncManager* FManager;
  std::vector<Owned<TDBSyncItem>> FItems;
};

// ---- TDBSyncManager -----------------------------------------------------------------------------------

class TDBSyncManager : public TObject {
 public:
  explicit TDBSyncManager(TzelCustomScriptor* vScriptor);
  ~TDBSyncManager() override;
  TDBSyncManager(const TDBSyncManager&) = delete;
  TDBSyncManager& operator=(const TDBSyncManager&) = delete;

  TDBSyncItems* DBSyncItems() const { return FDBSyncItems.get(); }
  TzelCustomScriptor* Scriptor() const { return FScriptor; }
  IMiscParams* Params() const { return FScriptor->Params(); }
  const String& CodeSign() const { return FCodeSign; }
  void SetCodeSign(const String& v) { FCodeSign = v; }
  bool UpdateDestination() const { return FUpdateDestination; }
  void SetUpdateDestination(bool v) { FUpdateDestination = v; }
  bool ConflictUseNasterData() const { return FConflictUseNasterData; }
  void SetConflictUseNasterData(bool v) { FConflictUseNasterData = v; }
  TqucSQLTransaction* SrcTrans() const { return FSrcTrans.get(); }
  TqucSQLTransaction* DstTrans() const { return FDstTrans.get(); }
  TzelSQLList* Tables() const { return FTables.get(); }
  TqucSQLConnection* SrcConn() const { return FSrcConn.get(); }
  TqucSQLConnection* DstConn() const { return FDstConn.get(); }
  // Log entries read per statement (10,000): a long log never sits in memory as a whole.
  int32_t LogPortion() const { return FLogPortion; }
  void SetLogPortion(int32_t v) { FLogPortion = v > 0 ? v : 1; }
  // The "SyncID" of the slave's last cycle while a cycle runs.
  int64_t LastID() const { return FLastID; }
  // Whether the slave's triggers log the cycle's own replay (true here; an engine that keeps it
  // out of the log answers false, and the conflict check then reads the slave's codes once).
  virtual bool ReplayLogged() const { return true; }

  bool Check();
  // One complete, transactional sync with logging: true when the cycle completed and both
  // commits succeeded. A failure rolls both back, is logged with its text and answers false.
  bool Sync();
  TzelSQLItem* FindItem(const String& vClass, const String& vName);
  bool ExecuteCommand(TqucSQLCommand* vCommand, TqucSQLCommand* vSource);
  // The statement texts, field and parameter names, kinds and lengths; values only of numbers,
  // Booleans and dates (rows hold personal data).
  void DumpCommands(TqucSQLCommand* vSource, TqucSQLCommand* vDestination);
  void LogText(const String& vText);
  String QuoteName(const String& vName) const { return FScriptor->QuoteName(vName); }
  const TSQLEngine& Engine() const;

  virtual void SyncCycle(int64_t vLastID, int64_t vLastFinal);
  virtual void SetSyncVariable(TqucSQLTransaction* /*vTrans*/, const String& /*vName*/,
                               const String& /*vValue*/) {}
  virtual void BeforeSync() {}
  virtual void AfterSync() {}
  virtual void StartSync();
  virtual void EndSync();
  virtual void DoFindItem(const String& /*vClass*/, const String& /*vName*/, TzelSQLItem*& /*vItem*/) {}

 protected:
  // Between the master's commit and the slave's (a point where a test can make the slave's fail).
  virtual void BeforeSlaveCommit() {}
  // Keeps other cycles off the pair until both transactions end; throws (with the reason) when
  // another cycle holds it. Nothing here: an engine without such locks runs one cycle at a time
  // by its own means.
  virtual void LockPair() {}
  // False (logged) when the master holds a finished cycle of this slave that the slave lacks:
  // the slave's commit of that cycle failed after the master's, and a replay would write the
  // slave's changes a second time.
  bool CheckHalfCommit();

 private:
  Owned<TDBSyncItems> FDBSyncItems;
  TzelCustomScriptor* FScriptor;
  String FCodeSign;
  bool FUpdateDestination = false;
  bool FConflictUseNasterData = false;
  Owned<TqucSQLTransaction> FSrcTrans;
  Owned<TqucSQLTransaction> FDstTrans;
  Owned<TzelSQLList> FTables;
  Owned<TqucSQLConnection> FSrcConn;
  Owned<TqucSQLConnection> FDstConn;
  int64_t FLastID = 0;
  int32_t FLogPortion = 10000;
};

// The manager class record of T.
template <class T>
TDBSyncManagerClass SyncManagerClassOf() {
  return [](TzelCustomScriptor* vScriptor) -> Owned<TDBSyncManager> { return New<T>(vScriptor); };
}

}  // namespace vantrel
