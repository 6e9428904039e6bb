// The sync workers: one per replicated table, replaying its change-log entries in one direction.
#include "database/zelDB_rows.h"
#include "framework/zelClasses_logger.h"
#include "platform/Exceptions.h"
#include "schema/zelSyncUtils.h"

namespace vantrel {

namespace {

constexpr const char16_t* kSyncRowParam = u"_Row";

// The parameter marker of a column: its plain name ("?" and letters, digits, "_").
String SyncParamOf(const String& column) { return u"?" + column; }

String SyncTrimLower(const String& text) { return LowerCase(Trim(text)); }

// Reads a named result column as int64. It returns vNull when the column is absent or its value
// cannot be read as an integer, so a missing column and an unreadable value (for instance SQL
// null) look the same to callers; every caller here passes 0.
int64_t SyncFieldInt64(TqucSQLCommand* vCommand, const String& vName, int64_t vNull) {
  TqucField* field = vCommand->GetField(vName);
  int64_t value = 0;
  if (!field || !field->TryGetAsInt64(value)) return vNull;
  return value;
}

}  // namespace

// ---- TDBSyncItem ---------------------------------------------------------------------------------------

TDBSyncItem::TDBSyncItem(TDBSyncManager* vManager, TzelSQLItem* vTable)
    : FManager(vManager), FTableItem(vTable), FFieldsItem(New<TzelSQLList>()) {
  // The prefix builds the two bookkeeping column names: a prefix of "Cus" gives "CusSyncID" and
  // "CusSyncMaster". Every generated statement uses these two names.
  FName = vTable->Name();
  FPrefix = vTable->SyncPrefix();
  FSyncIDFldName = FPrefix + u"SyncID";
  FSyncMasterFldName = FPrefix + u"SyncMaster";
  // Fields of the inherited table are enumerated before the table's own fields, so they come first
  // in FFieldsItem. The parent is looked up only when a manager exists.
  const String inherits = vTable->GetParam(u"Inherits");
  if (!inherits.empty()) {
    TzelSQLItem* parent = vManager ? vManager->FindItem(u"Table", inherits) : nullptr;
    if (parent) parent->EnumClassing(*FFieldsItem, u"Field");
  }
  vTable->EnumClassing(*FFieldsItem, u"Field");
  // FLinks and FForeigns run in parallel with FFieldsItem and FColumns. They start null, and
  // TDBSyncItems::GetOrCreate fills them. Every per-field loop indexes all four with the same i,
  // so they must keep the same length.
  FLinks.assign(static_cast<size_t>(FFieldsItem->Count()), nullptr);
  FForeigns.assign(static_cast<size_t>(FFieldsItem->Count()), nullptr);
  for (TListIndex i = 0; i < FFieldsItem->Count(); ++i)
    FColumns.push_back(FFieldsItem->Items(i)->DisplayName());
  // These table parameters name special columns. An empty value turns the matching step off: key
  // handling tests FKeyFld.empty(), parent handling tests FParentFld.empty(), and so on.
  FKeyFld = vTable->GetParam(u"SyncKeyFld");
  FCodeFld = vTable->GetParam(u"SyncCodeFld");
  FNameFld = vTable->GetParam(u"SyncNameFld");
  FParentFld = vTable->GetParam(u"SyncParentFld");
  FManualFld = vTable->GetParam(u"SyncManualFld");
  FBaseFld = vTable->GetParam(u"SyncBaseFld");
  FSkipZero = vTable->AsBoolean(u"SkipZero");
  FLinkTo = vTable->GetParam(u"SyncLinkTo");
  FMaster = vTable->GetParam(u"SyncMaster");
  FGenerator = vTable->GetParam(u"SyncGenerator");
}

TDBSyncItem::~TDBSyncItem() = default;

TqucSQLTransaction* TDBSyncItem::SrcTrans() const { return FManager ? FManager->SrcTrans() : nullptr; }
TqucSQLTransaction* TDBSyncItem::DstTrans() const { return FManager ? FManager->DstTrans() : nullptr; }

// Every identifier in generated SQL is quoted here: through the manager when there is one,
// otherwise through the default engine.
String TDBSyncItem::Q(const String& vName) const {
  return FManager ? FManager->QuoteName(vName) : DefaultSQLEngine().StrictDBName(vName);
}

// Autoincrement fields are never copied, so the destination generates their values itself.
bool TDBSyncItem::IsSyncField(TzelSQLItem* vField) { return !vField->AsBoolean(u"AutoInc"); }

// Callers read the result as "a row is available", then step through further rows with Next(). The
// second command is handed to the manager alongside the one being run.
bool TDBSyncItem::ExecuteCmd(TqucSQLCommand* vCommand, TqucSQLCommand* vOther) {
  if (FManager) return FManager->ExecuteCommand(vCommand, vOther);
  return vCommand->Execute();
}

// Kept prepared for the whole cycle: a command is executed again, never closed (closing drops the
// server's prepared statement).
TqucSQLCommand* TDBSyncItem::Cached(Owned<TqucSQLCommand>& vSlot, TqucSQLTransaction* vTrans,
                                    const std::function<String()>& vText) {
  // The command is built and prepared only on first use, and vText runs only then. Later changes
  // to the state vText reads have no effect until ReleaseCommands empties the slot.
  if (!vSlot) {
    Owned<TqucSQLCommand> command = vTrans->CreateCommand(vText());
    command->Prepare();
    vSlot = std::move(command);
  }
  return vSlot.get();
}

void TDBSyncItem::ReleaseCommands() {
  // Each per-direction slot array is indexed by a TSyncDirection value. Both slots are cleared.
  for (int i = 0; i < 2; ++i) {
    FSourceCmd[i].reset();
    FInsertCmd[i].reset();
    FUpdateCmd[i].reset();
    FDeleteCmd[i].reset();
    FKeyCmd[i].reset();
  }
  FLearnCmd.reset();
  FConflictCmd.reset();
}

// A parent key of 0 means "no parent" and is not recorded. A -1 (parent not yet known on the
// master) is recorded, and FinishSync resolves it.
void TDBSyncItem::AddParent(TSyncDirection vDir, int64_t vKey, int64_t vParentKey) {
  if (vParentKey == 0) return;
  FParents.push_back(TSyncParentInfo{vDir, vKey, vParentKey});
}

// Fields and parameters are paired by position, not by name; the surplus on the longer side is
// left untouched. The sync fields must therefore come first and in the same order in SourceSelect,
// InsertSQL and UpdateSQL. Example: a master-to-slave insert without a link has a trailing
// SyncMaster parameter, and the first column after the fields is the source's SyncID, so that
// parameter receives the master id.
void TDBSyncItem::CopyValues(TqucSQLCommand* vSource, TqucSQLCommand* vDestination) {
  if (!vDestination->Prepared()) vDestination->Prepare();
  TqucParams* params = vDestination->Params();
  TqucFields* fields = vSource->Fields();
  const TListIndex count = std::min(params->Count(), fields->Count());
  for (TListIndex i = 0; i < count; ++i)
    FManager->Scriptor()->AssignValue(vSource, vDestination, fields->Items(i), params->Items(i));
}

// idCol picks which id of a referenced row is read. Master to slave it reads the row's own SyncID;
// slave to master it reads its SyncMaster. Either way the select yields the master id, which
// TranslateKeys later turns into a local key.
String TDBSyncItem::SourceSelect(TSyncDirection vDir) {
  const String idCol = vDir == sdMTS ? u"SyncID" : u"SyncMaster";
  String columns, joins;
  auto addColumn = [&columns](const String& column) { columns += (columns.empty() ? u"" : u",") + column; };
  for (TListIndex i = 0; i < FFieldsItem->Count(); ++i) {
    if (!IsSyncField(FFieldsItem->Items(i))) continue;
    const String& col = FColumns[static_cast<size_t>(i)];
    TDBSyncItem* w =
        FLinks[static_cast<size_t>(i)] ? FLinks[static_cast<size_t>(i)] : FForeigns[static_cast<size_t>(i)];
    // Each joined field gets its own alias from its index; field 3 joins as Tbl_3.
    const String alias = Format(u"Tbl_%d", {i});
    if (w) {
      joins += Format(u"\r Left join %s %s on %s.%s = %s.%s",
                      {Q(w->Name()), Q(alias), Q(u"Tbl"), Q(col), Q(alias), Q(w->KeyFld())});
      // A reference keeps null and 0; one whose row is missing reads -1 (refused on replay).
      addColumn(
          Format(u" case when %s.%s is null then null when %s.%s = 0 then 0 else coalesce(%s.%s, -1) end %s",
                 {Q(u"Tbl"), Q(col), Q(u"Tbl"), Q(col), Q(alias), Q(w->Prefix() + idCol), Q(col)}));
    } else if (!FKeyFld.empty() && !FParentFld.empty() && SameText(col, FParentFld)) {
      // A self-join of the same table finds the parent row through the key field, so the parent is
      // carried by master id rather than by local key.
      joins += Format(u"\r Left join %s %s on %s.%s = %s.%s",
                      {Q(FName), Q(alias), Q(u"Tbl"), Q(FParentFld), Q(alias), Q(FKeyFld)});
      // No parent (null or 0) stays as it is; a parent without a master id yet reads -1.
      addColumn(Format(
          u" case when %s.%s is null then null when %s.%s=0 then 0 else coalesce(%s.%s, -1) end %s",
          {Q(u"Tbl"), Q(FParentFld), Q(u"Tbl"), Q(FParentFld), Q(alias), Q(FPrefix + idCol), Q(FParentFld)}));
    } else {
      addColumn(Format(u" %s.%s", {Q(u"Tbl"), Q(col)}));
    }
  }
  // The linked table is aliased Tbl_00, which Format of field 0 ("Tbl_0") cannot produce. Its id
  // comes out as the column "Link", which TranslateKeys maps.
  if (FLinkItem) {
    addColumn(Format(u" %s.%s %s", {Q(u"Tbl_00"), Q(FLinkItem->Prefix() + idCol), Q(u"Link")}));
    joins += Format(
        u"\r Left join %s %s on %s.%s = %s.%s ",
        {Q(FLinkItem->Name()), Q(u"Tbl_00"), Q(u"Tbl"), Q(FKeyFld), Q(u"Tbl_00"), Q(FLinkItem->KeyFld())});
  }
  // SyncID is always selected, and SyncMaster only slave to master, where ApplyLog reads it. The
  // key is aliased "KeyFld" so it stays readable even when it is also a sync field of the same
  // name.
  addColumn(Format(u" %s.%s", {Q(u"Tbl"), Q(FSyncIDFldName)}));
  if (vDir == sdSTM) addColumn(Format(u" %s.%s", {Q(u"Tbl"), Q(FSyncMasterFldName)}));
  if (!FKeyFld.empty()) addColumn(Format(u" %s.%s %s", {Q(u"Tbl"), Q(FKeyFld), Q(u"KeyFld")}));
  return Format(u"select %s from %s %s %s", {columns, Q(FName), Q(u"Tbl"), joins}) +
         Format(u"\rwhere %s.%s = ?%s", {Q(u"Tbl"), Q(FSyncIDFldName), String(kSyncRowParam)});
}

// Master to slave, the trailing SyncMaster parameter records the master id on the new slave row.
// The key parameter is added only for a linked table, where TranslateKeys fills it from "Link".
// Returning SyncID and the key lets ApplyLog read the new row's ids.
String TDBSyncItem::InsertSQL(TSyncDirection vDir) {
  String columns, values;
  for (TListIndex i = 0; i < FFieldsItem->Count(); ++i) {
    if (!IsSyncField(FFieldsItem->Items(i))) continue;
    const String& col = FColumns[static_cast<size_t>(i)];
    columns += (columns.empty() ? u"" : u", ") + Q(col);
    values += (values.empty() ? u"" : u", ") + SyncParamOf(col);
  }
  if (FLinkItem) {
    columns += u", " + Q(FKeyFld);
    values += u", " + SyncParamOf(FKeyFld);
  }
  if (vDir == sdMTS) {
    columns += u", " + Q(FSyncMasterFldName);
    values += u", " + SyncParamOf(FSyncMasterFldName);
  }
  String returning = Q(FSyncIDFldName);
  if (!FKeyFld.empty()) returning += u", " + Q(FKeyFld);
  return Format(u"insert into %s (%s) values (%s) returning %s", {Q(FName), columns, values, returning});
}

// The destination row is found by the master id in both directions. On the master that id is the
// row's SyncID; on the slave it is the row's SyncMaster. It is bound to _Row after CopyValues.
String TDBSyncItem::UpdateSQL(TSyncDirection vDir) {
  String sets;
  for (TListIndex i = 0; i < FFieldsItem->Count(); ++i) {
    if (!IsSyncField(FFieldsItem->Items(i))) continue;
    const String& col = FColumns[static_cast<size_t>(i)];
    sets += (sets.empty() ? u"" : u", ") + Q(col) + u"=" + SyncParamOf(col);
  }
  String returning = Q(FSyncIDFldName);
  if (!FKeyFld.empty()) returning += u", " + Q(FKeyFld);
  return Format(u"update %s set %s where %s = ?%s returning %s",
                {Q(FName), sets, Q(FPrefix + (vDir == sdSTM ? u"SyncID" : u"SyncMaster")),
                 String(kSyncRowParam), returning});
}

// The row is matched the same way UpdateSQL matches it: by the master id, bound to _Row.
String TDBSyncItem::DeleteSQL(TSyncDirection vDir) {
  return Format(u"delete from %s where %s = ?%s",
                {Q(FName), Q(vDir == sdSTM ? FSyncIDFldName : FSyncMasterFldName), String(kSyncRowParam)});
}

// Whether the slave already holds a row of that master id (a replay of an insert it has seen).
// Read once per cycle: the slave rows whose master id is not older than the window.
bool TDBSyncItem::SlaveHasMaster(int64_t vMasterID) {
  // The slave's master ids are read once per cycle, from the manager's LastID upward (or from 0
  // without a manager). FinishSync clears the set, and CheckConflict adds to it.
  if (!FSlaveMastersRead) {
    FSlaveMastersRead = true;
    Owned<TqucSQLCommand> command = DstTrans()->CreateCommand(
        Format(u"select %s from %s where %s >= %d", {Q(FSyncMasterFldName), Q(FName), Q(FSyncMasterFldName),
                                                     FManager ? FManager->LastID() : int64_t{0}}));
    for (bool row = ExecuteCmd(command.get(), nullptr); row; row = command->Next())
      FSlaveMasters.insert(command->Fields()->Items(0)->AsInt64());
    command->Close();
  }
  return FSlaveMasters.count(vMasterID) != 0;
}

// Replays one log entry of this table. Master to slave, the entry's SyncID is the master id and
// there is no slave id. Slave to master, SyncID is the slave row's id, and vSyncMaster is the
// master id as known when the entry was written, possibly 0.
void TDBSyncItem::ApplyLog(TSyncAction vAction, int64_t vSyncID, int64_t vSyncMaster, TSyncDirection vDir) {
  if (!CanApply(vAction, vDir)) return;
  int64_t masterID = vDir == sdMTS ? vSyncID : vSyncMaster;
  const int64_t slaveID = vDir == sdMTS ? 0 : vSyncID;
  int64_t masterKey = 0, slaveKey = 0;
  TqucSQLTransaction* source = SourceTrans(vDir);
  TqucSQLTransaction* destination = DestTrans(vDir);

  // A delete reads nothing from the source, since the row is gone there. The destination row is
  // matched by master id alone.
  if (vAction == saDelete) {
    // A slave row that never reached the master has nothing to delete there.
    if (masterID != 0) {
      int64_t destKey = 0;
      // The destination key is needed only by details, which delete their rows by key, and by the
      // cache worker, which drops its entries. It must be read before the row is deleted.
      if (!FKeyFld.empty() && (!FDetails.empty() || dynamic_cast<TDBCacheSyncItem*>(this))) {
        TqucSQLCommand* key = Cached(FKeyCmd[vDir], destination, [&] {
          return Format(u"select %s from %s where %s = ?%s",
                        {Q(FKeyFld), Q(FName), Q(vDir == sdSTM ? FSyncIDFldName : FSyncMasterFldName),
                         String(kSyncRowParam)});
        });
        key->GetParam(kSyncRowParam)->SetAsInt64(masterID);
        if (ExecuteCmd(key, nullptr)) destKey = SyncFieldInt64(key, FKeyFld, 0);
      }
      TqucSQLCommand* del = Cached(FDeleteCmd[vDir], destination, [&] { return DeleteSQL(vDir); });
      del->GetParam(kSyncRowParam)->SetAsInt64(masterID);
      ExecuteCmd(del, nullptr);
      AfterDestination(nullptr, del, vAction, vDir);
      // Receivers get the master id and the pre-delete destination key; detail workers use the
      // key, the cache worker uses the id.
      RowDeleted(masterID, destKey, vDir);
      for (TDBSyncItem* detail : FDetails) detail->RowDeleted(masterID, destKey, vDir);
    }
    AfterApply(vAction, vDir);
    return;
  }

  // The current source row is read by its own SyncID. If that row no longer exists, nothing is
  // written and only AfterApply runs.
  TqucSQLCommand* src = Cached(FSourceCmd[vDir], source, [&] { return SourceSelect(vDir); });
  src->GetParam(kSyncRowParam)->SetAsInt64(vSyncID);
  BeforeSourceOpen(src, vAction, vDir);
  const bool found = ExecuteCmd(src, nullptr);
  AfterSourceOpen(src, vAction, vDir);
  if (found) {
    TSyncAction action = vAction;
    if (vDir == sdSTM) {
      // The row's master id as the slave holds it now (learnt after its entry was written).
      masterID = SyncFieldInt64(src, FSyncMasterFldName, 0);
      if (masterID == 0)
        action = saInsert;  // never copied to the master yet
      else if (action == saInsert)
        action = saUpdate;  // copied already
    } else if (action == saInsert && SlaveHasMaster(masterID)) {
      action = saUpdate;  // the slave holds the row already: its values are replaced
    }
    TqucSQLCommand* dst = action == saInsert
                              ? Cached(FInsertCmd[vDir], destination, [&] { return InsertSQL(vDir); })
                              : Cached(FUpdateCmd[vDir], destination, [&] { return UpdateSQL(vDir); });
    CopyValues(src, dst);
    if (action == saUpdate) dst->GetParam(kSyncRowParam)->SetAsInt64(masterID);
    // Keys are translated after the copy, so each copied reference value is replaced by its mapped
    // local key.
    TranslateKeys(src, dst, action, vDir);
    const bool written = ExecuteCmd(dst, src);
    AfterDestination(src, dst, action, vDir);
    if (written) {
      // The source's key comes through the "KeyFld" alias, and the destination's key through the
      // insert's or update's returning clause. Which one is the master's depends on the direction.
      if (!FKeyFld.empty()) {
        if (vDir == sdMTS) {
          masterKey = SyncFieldInt64(src, u"KeyFld", 0);
          slaveKey = SyncFieldInt64(dst, FKeyFld, 0);
        } else {
          slaveKey = SyncFieldInt64(src, u"KeyFld", 0);
          masterKey = SyncFieldInt64(dst, FKeyFld, 0);
        }
      }
      // A new master row's id is the SyncID the master's insert returned. Before this, masterID
      // was 0.
      if (vDir == sdSTM && action == saInsert) masterID = SyncFieldInt64(dst, FSyncIDFldName, 0);
      // The parent value read here is the parent's master id, or -1 if the parent had none yet.
      // FinishSync rewrites the parent column once all rows of the cycle exist.
      if (!FParentFld.empty()) AddParent(vDir, masterID, SyncFieldInt64(src, FParentFld, 0));
      RowApplied(masterID, slaveID, masterKey, slaveKey, action, vDir);
      for (TDBSyncItem* detail : FDetails)
        detail->RowApplied(masterID, slaveID, masterKey, slaveKey, action, vDir);
      // Writing the new master id back onto the slave row makes the row's later log entries replay
      // as updates and deletes matched by that id. Without it, each later entry would insert the
      // row again.
      if (vDir == sdSTM && action == saInsert) {
        TqucSQLCommand* learn = Cached(FLearnCmd, source, [&] {
          return Format(u"update %s set %s = ?Master where %s = ?%s",
                        {Q(FName), Q(FSyncMasterFldName), Q(FSyncIDFldName), String(kSyncRowParam)});
        });
        learn->GetParam(u"Master")->SetAsInt64(masterID);
        learn->GetParam(kSyncRowParam)->SetAsInt64(vSyncID);
        ExecuteCmd(learn, nullptr);
      }
    }
  }
  AfterApply(vAction, vDir);
}

// Reference values 0 and null are left as copied. A negative value is the -1 the select produced
// for a referenced row with no id in the other database, and it stops the replay with an
// exception. Any other value is a master id, mapped through the target worker's MapKey.
void TDBSyncItem::TranslateKeys(TqucSQLCommand* vSource, TqucSQLCommand* vDestination, TSyncAction vAction,
                                TSyncDirection vDir) {
  if (vAction == saDelete || !vSource) return;
  if (FLinkItem) {
    // For a linked table, the key parameter is set from the linked row's mapped key. Nothing
    // changes if "Link" is null.
    if (TqucParam* param = vDestination->GetParam(FKeyFld)) {
      TqucField* link = vSource->GetField(u"Link");
      int64_t value = 0;
      if (link && link->TryGetAsInt64(value)) param->SetAsInt64(FLinkItem->MapKey(value, vDir));
    }
  }
  auto translate = [&](const std::vector<TDBSyncItem*>& workers) {
    for (size_t i = 0; i < workers.size(); ++i) {
      if (!workers[i]) continue;
      const String& col = FColumns[i];
      TqucField* field = vSource->GetField(col);
      int64_t value = 0;
      if (!field || !field->TryGetAsInt64(value) || value == 0) continue;
      if (value < 0)
        throw Exception(Format(u"Dangling reference: %s.%s of the row %d names no row of %s",
                               {FName, col, SyncFieldInt64(vSource, FSyncIDFldName, 0), workers[i]->Name()}));
      if (TqucParam* param = vDestination->GetParam(col)) param->SetAsInt64(workers[i]->MapKey(value, vDir));
    }
  };
  // A column with both names is translated through its "Link" (the select joined that table).
  std::vector<TDBSyncItem*> foreigns = FForeigns;
  // Clearing these entries makes a field named in both FLinks and FForeigns go only through
  // translate(FLinks).
  for (size_t i = 0; i < foreigns.size(); ++i)
    if (FLinks[i]) foreigns[i] = nullptr;
  translate(foreigns);
  translate(FLinks);
}

// Looks in the slave's log for an entry of this table with the same code. It returns true with a
// message when that entry conflicts with the incoming one. It returns false when there is no code,
// no such entry, or the conflict was settled, and settling may change vAction.
bool TDBSyncItem::CheckConflict(int64_t vSyncID, const String& vCode, TSyncAction& vAction,
                                String& vMessage) {
  vMessage.clear();
  if (FCodeFld.empty() || vCode.empty()) return false;
  // Where the replay writes nothing to the slave's log, the codes in it are read once a cycle and
  // only those are looked up.
  if (FManager && !FManager->ReplayLogged()) {
    if (!FSlaveCodesRead) {
      FSlaveCodesRead = true;
      Owned<TqucSQLCommand> codes =
          DstTrans()->CreateCommand(Format(u"select distinct %s from %s where %s = ?Guid and %s is not null",
                                           {Q(u"SclgCode"), Q(u"SyncLogs"), Q(u"SclgGuid"), Q(u"SclgCode")}));
      codes->GetParam(u"Guid")->SetAsString(FTableItem->Guid());
      for (bool row = ExecuteCmd(codes.get(), nullptr); row; row = codes->Next())
        FSlaveCodes.insert(codes->Fields()->Items(0)->AsString());
    }
    // When a conflict lookup runs, it is only for codes found in the set read once per cycle;
    // FinishSync clears that set.
    if (FSlaveCodes.count(vCode) == 0) return false;
  }
  // The code is row data from the other database: bound, never pasted.
  TqucSQLCommand* command = Cached(FConflictCmd, DstTrans(), [&] {
    return Format(u"select %s, %s, %s, %s from %s",
                  {Q(u"SclgAction"), Q(u"SclgID"), Q(u"SclgSyncID"), Q(u"SclgSyncMaster"), Q(u"SyncLogs")}) +
           u"\r" + Format(u"where %s = ?Guid and %s = ?Code", {Q(u"SclgGuid"), Q(u"SclgCode")});
  });
  command->GetParam(u"Guid")->SetAsString(FTableItem->Guid());
  command->GetParam(u"Code")->SetAsString(vCode);
  // Only the first log entry with that code is examined.
  if (!ExecuteCmd(command, nullptr)) return false;
  const TSyncAction dstAction = ParseSyncAction(command->GetField(u"SclgAction")->AsString());
  const int64_t dstLogID = SyncFieldInt64(command, u"SclgID", 0);
  const int64_t dstSyncID = SyncFieldInt64(command, u"SclgSyncID", 0);
  const int64_t dstSyncMaster = SyncFieldInt64(command, u"SclgSyncMaster", 0);
  // Removes the slave's own log entry, so that entry is not replayed back to the master.
  auto deleteEntry = [&] {
    DstTrans()->Execute(Format(u"delete from %s", {Q(u"SyncLogs")}) + u"\r" +
                        Format(u"where %s = %d", {Q(u"SclgID"), dstLogID}));
  };
  // With the manager's setting on, two inserts under one code are merged. The slave row
  // (dstSyncID) is tied to the master id, and the id is added to FSlaveMasters. The incoming
  // insert then replays as an update of that row.
  if (FManager && FManager->ConflictUseNasterData() && vAction == saInsert && dstAction == saInsert) {
    deleteEntry();
    DstTrans()->Execute(Format(u"update %s set %s = %d where %s = %d",
                               {Q(FName), Q(FSyncMasterFldName), vSyncID, Q(FSyncIDFldName), dstSyncID}));
    FSlaveMasters.insert(vSyncID);
    vAction = saUpdate;
    return false;
  }
  // With the setting on, two updates of the same master row leave the master's values in force:
  // the slave's entry is dropped and the incoming update proceeds.
  if (FManager && FManager->ConflictUseNasterData() && vAction == saUpdate && dstAction == saUpdate &&
      vSyncID == dstSyncMaster) {
    deleteEntry();
    return false;
  }
  vMessage = Format(u"conflict %s: \r", {FName}) +
             Format(u"  Src %s: SyncID: %d  Code: %s\r", {SyncActionName(vAction), vSyncID, vCode}) +
             Format(u"  Dst %s: SyncID: %d  \r", {SyncActionName(dstAction), dstSyncID});
  return true;
}

// Ends a cycle. It drops the prepared commands and the per-cycle slave caches, so the next cycle
// reads them afresh, then writes the parent columns recorded by AddParent. These run last, so a
// parent written later in the same cycle is found too.
void TDBSyncItem::FinishSync() {
  ReleaseCommands();
  FSlaveMasters.clear();
  FSlaveMastersRead = false;
  FSlaveCodes.clear();
  FSlaveCodesRead = false;
  if (FParents.empty()) return;
  // Slave to master, the master row and its parent are both found by SyncID, and the parent column
  // is set to the parent's local key.
  Owned<TqucSQLCommand> masterUpdate = SrcTrans()->CreateCommand(
      Format(u"update %s set %s = (select %s from %s where %s = ?Parent) where %s = ?Key",
             {Q(FName), Q(FParentFld), Q(FKeyFld), Q(FName), Q(FSyncIDFldName), Q(FSyncIDFldName)}));
  // Master to slave, the slave row and its parent are both found by SyncMaster, since the slave
  // holds the master ids there.
  Owned<TqucSQLCommand> slaveUpdate = DstTrans()->CreateCommand(
      Format(u"update %s set %s = (select %s from %s where %s = ?Parent) where %s = ?Key",
             {Q(FName), Q(FParentFld), Q(FKeyFld), Q(FName), Q(FSyncMasterFldName), Q(FSyncMasterFldName)}));
  // Reads, on the slave, the current master id of a row's parent: aaa is the row, found by its
  // master id, and bbb is its parent, joined by key.
  Owned<TqucSQLCommand> lookup = DstTrans()->CreateCommand(
      Format(u"select %s.%s %s from %s %s left join %s %s on %s.%s = %s.%s where %s.%s = ?Key",
             {Q(u"bbb"), Q(FSyncMasterFldName), Q(u"Parent"), Q(FName), Q(u"aaa"), Q(FName), Q(u"bbb"),
              Q(u"bbb"), Q(FKeyFld), Q(u"aaa"), Q(FParentFld), Q(u"aaa"), Q(FSyncMasterFldName)}));
  for (TSyncParentInfo& parent : FParents) {
    // A -1 means the parent had no master id when the child was read. By now the parent may have
    // been inserted on the master, so its master id is read back from the slave; without a result
    // it becomes 0.
    if (parent.ParentKey == -1) {
      if (parent.Dir == sdMTS) throw Exception(u"must not be zero");
      lookup->GetParam(u"Key")->SetAsInt64(parent.Key);
      parent.ParentKey = ExecuteCmd(lookup.get(), nullptr) ? SyncFieldInt64(lookup.get(), u"Parent", 0) : 0;
    }
    TqucSQLCommand* update = parent.Dir == sdSTM ? masterUpdate.get() : slaveUpdate.get();
    update->GetParam(u"Key")->SetAsInt64(parent.Key);
    update->GetParam(u"Parent")->SetAsInt64(parent.ParentKey);
    ExecuteCmd(update, nullptr);
  }
  FParents.clear();
}

// Reads the largest key on the source and the largest base value on the destination. A max over an
// empty table reads as 0. TDBDataSyncItem::AdjustKeys adds these values as offsets. On failure
// both commands are dumped and the exception is rethrown.
void TDBSyncItem::ReadKeyBases() {
  Owned<TqucSQLCommand> master, slave;
  try {
    if (!FKeyFld.empty()) {
      master = SrcTrans()->CreateCommand(
          Format(u"select max(%s) %s from %s", {Q(FKeyFld), Q(u"Value"), Q(FName)}));
      FKeyValue = master->Execute() ? SyncFieldInt64(master.get(), u"Value", 0) : 0;
      master->Close();
      FManager->LogText(Format(u"Setting %s Key Value: %d", {FKeyFld, FKeyValue}));
    }
    if (!FBaseFld.empty()) {
      slave = DstTrans()->CreateCommand(
          Format(u"select max(%s) %s from %s", {Q(FBaseFld), Q(u"Value"), Q(FName)}));
      FBaseValue = slave->Execute() ? SyncFieldInt64(slave.get(), u"Value", 0) : 0;
      slave->Close();
      FManager->LogText(Format(u"Setting %s Base Value: %d", {FBaseFld, FBaseValue}));
    }
  } catch (...) {
    FManager->DumpCommands(master.get(), slave.get());
    throw;
  }
}

// ---- kinds ---------------------------------------------------------------------------------------------

TDBCacheSyncItem::TDBCacheSyncItem(TDBSyncManager* vManager, TzelSQLItem* vTable)
    : TDBSyncItem(vManager, vTable), FHash(New<TSyncHash>(1024)) {}

TDBCacheSyncItem::~TDBCacheSyncItem() = default;

// Maps a master id to a local key through a cache that outlives cycles; FinishSync does not clear
// FHash. On a miss, both sides are read by master id: by SyncID on SrcTrans, giving SrcID, and by
// SyncMaster on DstTrans, giving DstID and the slave's SyncID. Slave to master returns SrcID,
// master to slave returns DstID. A 0 result means the row is missing on that side and throws. The
// miss is still cached, so a later lookup of the same id throws without another read.
int64_t TDBCacheSyncItem::MapKey(int64_t vKey, TSyncDirection vDir) {
  PSyncHashItem item = FHash->Find(static_cast<uint64_t>(vKey));
  if (!item) {
    Cached(FLoadSrc, SrcTrans(), [&] {
      return Format(u"select %s from %s where %s = ?%s",
                    {Q(FKeyFld), Q(FName), Q(FSyncIDFldName), String(kSyncRowParam)});
    });
    Cached(FLoadDst, DstTrans(), [&] {
      return Format(u"select %s, %s from %s where %s = ?%s",
                    {Q(FKeyFld), Q(FSyncIDFldName), Q(FName), Q(FSyncMasterFldName), String(kSyncRowParam)});
    });
    FLoadSrc->GetParam(kSyncRowParam)->SetAsInt64(vKey);
    const int64_t srcID =
        ExecuteCmd(FLoadSrc.get(), nullptr) ? SyncFieldInt64(FLoadSrc.get(), FKeyFld, 0) : 0;
    FLoadDst->GetParam(kSyncRowParam)->SetAsInt64(vKey);
    int64_t dstID = 0, slaveID = 0;
    if (ExecuteCmd(FLoadDst.get(), nullptr)) {
      dstID = SyncFieldInt64(FLoadDst.get(), FKeyFld, 0);
      slaveID = SyncFieldInt64(FLoadDst.get(), FSyncIDFldName, 0);
    }
    item = FHash->Add(static_cast<uint64_t>(vKey), static_cast<uint64_t>(slaveID),
                      static_cast<uint64_t>(srcID), static_cast<uint64_t>(dstID));
  }
  const auto key = static_cast<int64_t>(vDir == sdSTM ? item->SrcID : item->DstID);
  if (key == 0)
    throw Exception(Format(u"Dangling reference: no row of %s has the master id %d on the %s",
                           {
                               FName,
                               vKey,
                               String(vDir == sdSTM ? u"master" : u"slave"),
                           }));
  return key;
}

void TDBCacheSyncItem::RowApplied(int64_t vMasterID, int64_t vSlaveID, int64_t vMasterKey, int64_t vSlaveKey,
                                  TSyncAction, TSyncDirection) {
  // Only complete entries are cached. A row whose key on either side is still 0 is read by MapKey
  // when it is first needed.
  if (vMasterID != 0 && vMasterKey != 0 && vSlaveKey != 0)
    FHash->Add(static_cast<uint64_t>(vMasterID), static_cast<uint64_t>(vSlaveID),
               static_cast<uint64_t>(vMasterKey), static_cast<uint64_t>(vSlaveKey));
}

void TDBCacheSyncItem::RowDeleted(int64_t vMasterID, int64_t, TSyncDirection) {
  // Every entry of the id goes (a newer one may hide older ones).
  while (FHash->Find(static_cast<uint64_t>(vMasterID))) FHash->Remove(static_cast<uint64_t>(vMasterID));
}

// Only the loading commands are dropped here; the cached mappings stay for the next cycle.
void TDBCacheSyncItem::FinishSync() {
  FLoadSrc.reset();
  FLoadDst.reset();
  TDBSyncItem::FinishSync();
}

TDBInfoSyncItem::~TDBInfoSyncItem() = default;

// Builds a destination lookup on the primary fields. Its parameter names match the destination
// command's, so AdjustKeys can copy values across by name.
void TDBInfoSyncItem::Prepare() {
  String condition;
  for (TListIndex i = 0; i < FFieldsItem->Count(); ++i) {
    if (!FFieldsItem->Items(i)->AsBoolean(u"Primary")) continue;
    const String& col = FColumns[static_cast<size_t>(i)];
    condition += (condition.empty() ? u"" : u" and ") + Q(col) + u" = " + SyncParamOf(col);
  }
  FindKeyCMD =
      DstTrans()->CreateCommand(Format(u"select %s from %s where %s", {Q(FKeyFld), Q(FName), condition}));
}

void TDBInfoSyncItem::FinishSync() {
  FindKeyCMD.reset();
  TDBSyncItem::FinishSync();
}

// Returns true when no destination row has the same primary values, and false when one does,
// logging the source row. Without a prepared lookup it returns false.
bool TDBInfoSyncItem::AdjustKeys(TqucSQLCommand* vSource, TqucSQLCommand* vDestination) {
  if (!FindKeyCMD) return false;
  if (!FindKeyCMD->Prepared()) FindKeyCMD->Prepare();
  for (TqucParam* param : *FindKeyCMD->Params())
    if (TqucParam* value = vDestination->GetParam(param->GetName())) param->SetValue(value->GetValue());
  const bool found = ExecuteCmd(FindKeyCMD.get(), nullptr);
  FindKeyCMD->Close();
  if (found) {
    FManager->LogText(u"Find Key ");
    FManager->DumpCommands(vSource, nullptr);
  }
  return !found;
}

TDBDataSyncItem::~TDBDataSyncItem() = default;

// Clears the manual flag and shifts the key and base values by the maxima from ReadKeyBases. Key 5
// with FKeyValue 1200 becomes 1205. It always returns false.
bool TDBDataSyncItem::AdjustKeys(TqucSQLCommand*, TqucSQLCommand* vDestination) {
  if (!FManualFld.empty())
    if (TqucParam* param = vDestination->GetParam(FManualFld)) param->SetAsInt64(0);
  if (TqucParam* param = vDestination->GetParam(FKeyFld)) param->SetAsInt64(param->AsInt64() + FKeyValue);
  if (!FBaseFld.empty())
    if (TqucParam* param = vDestination->GetParam(FBaseFld)) param->SetAsInt64(param->AsInt64() + FBaseValue);
  return false;
}

TDBDetailSyncItem::~TDBDetailSyncItem() = default;

// Copies every detail row under the master row's source key to the destination, under the
// destination key. For an update, the destination's existing details are deleted first and then
// inserted afresh. Nothing happens if either key is 0.
void TDBDetailSyncItem::RowApplied(int64_t, int64_t, int64_t vMasterKey, int64_t vSlaveKey,
                                   TSyncAction vAction, TSyncDirection vDir) {
  const int64_t sourceKey = vDir == sdMTS ? vMasterKey : vSlaveKey;
  const int64_t destKey = vDir == sdMTS ? vSlaveKey : vMasterKey;
  if (sourceKey == 0 || destKey == 0) return;
  TqucSQLTransaction* source = SourceTrans(vDir);
  TqucSQLTransaction* destination = DestTrans(vDir);
  if (vAction == saUpdate) RowDeleted(0, destKey, vDir);
  // Both commands are built together on first use per direction, so testing the source slot alone
  // is enough.
  if (!FSourceCmd[vDir]) {
    String columns, joins, names, values;
    for (TListIndex i = 0; i < FFieldsItem->Count(); ++i) {
      if (!IsSyncField(FFieldsItem->Items(i))) continue;
      const String& col = FColumns[static_cast<size_t>(i)];
      names += (names.empty() ? u"" : u", ") + Q(col);
      values += (values.empty() ? u"" : u", ") + SyncParamOf(col);
      TDBSyncItem* w =
          FLinks[static_cast<size_t>(i)] ? FLinks[static_cast<size_t>(i)] : FForeigns[static_cast<size_t>(i)];
      const String alias = Format(u"Tbl_%d", {i});
      const String idCol = vDir == sdMTS ? u"SyncID" : u"SyncMaster";
      if (w) {
        joins += u"\r" + Format(u"Left join %s %s on %s.%s = %s.%s",
                                {Q(w->Name()), Q(alias), Q(u"Tbl"), Q(col), Q(alias), Q(w->KeyFld())});
        columns +=
            (columns.empty() ? u"" : u",") +
            Format(
                u" case when %s.%s is null then null when %s.%s = 0 then 0 else coalesce(%s.%s, -1) end %s",
                {Q(u"Tbl"), Q(col), Q(u"Tbl"), Q(col), Q(alias), Q(w->Prefix() + idCol), Q(col)});
      } else {
        columns += (columns.empty() ? u"" : u",") + Format(u" %s.%s", {Q(u"Tbl"), Q(col)});
      }
    }
    Cached(FSourceCmd[vDir], source, [&] {
      return Format(u"select %s from %s %s %s", {columns, Q(FName), Q(u"Tbl"), joins}) +
             Format(u"\rwhere %s.%s = ?Key", {Q(u"Tbl"), Q(FKeyFld)});
    });
    Cached(FInsertCmd[vDir], destination, [&] {
      return Format(u"insert into %s (%s) values (%s)", {Q(FName), names, values});
    });
  }
  TqucSQLCommand* src = FSourceCmd[vDir].get();
  TqucSQLCommand* dst = FInsertCmd[vDir].get();
  src->GetParam(u"Key")->SetAsInt64(sourceKey);
  for (bool row = ExecuteCmd(src, nullptr); row; row = src->Next()) {
    CopyValues(src, dst);
    TranslateKeys(src, dst, vAction, vDir);
    // Every copied row is re-pointed at the destination master's key, replacing the source key the
    // positional copy put there.
    dst->GetParam(FKeyFld)->SetAsInt64(destKey);
    ExecuteCmd(dst, src);
  }
}

// Detail rows are deleted by their master's destination key; the master id is not used.
void TDBDetailSyncItem::RowDeleted(int64_t, int64_t vDestKey, TSyncDirection vDir) {
  if (vDestKey == 0) return;
  TqucSQLCommand* del = Cached(FDeleteCmd[vDir], DestTrans(vDir), [&] {
    return Format(u"delete from %s where %s = ?Key", {Q(FName), Q(FKeyFld)});
  });
  del->GetParam(u"Key")->SetAsInt64(vDestKey);
  ExecuteCmd(del, nullptr);
}

// ---- TDBSyncItems --------------------------------------------------------------------------------------

TDBSyncItems::~TDBSyncItems() = default;

// Names compare case-insensitively; an empty name finds nothing.
TDBSyncItem* TDBSyncItems::Find(const String& vName) const {
  if (vName.empty()) return nullptr;
  for (const Owned<TDBSyncItem>& item : FItems)
    if (SameText(item->Name(), vName)) return item.get();
  return nullptr;
}

// Returns the one worker of a table, found by table pointer, creating it on first request. With
// skAuto the kind comes from SyncClass: " Data " gives skData, and an empty or unknown class gives
// the plain worker. The detail kind is only ever chosen through another table's SyncMaster.
TDBSyncItem* TDBSyncItems::GetOrCreate(TzelSQLItem* vTable, TDBSyncKind vKind) {
  for (const Owned<TDBSyncItem>& item : FItems)
    if (item->TableItem() == vTable) return item.get();
  if (vKind == skAuto) {
    const String kind = SyncTrimLower(vTable->GetParam(u"SyncClass"));
    vKind = kind == u"cache" ? skCache : kind == u"info" ? skInfo : kind == u"data" ? skData : skPlain;
  }
  Owned<TDBSyncItem> made;
  switch (vKind) {
    case skCache: made = New<TDBCacheSyncItem>(FManager, vTable); break;
    case skInfo: made = New<TDBInfoSyncItem>(FManager, vTable); break;
    case skData: made = New<TDBDataSyncItem>(FManager, vTable); break;
    case skDetail: made = New<TDBDetailSyncItem>(FManager, vTable); break;
    default: made = New<TDBSyncItem>(FManager, vTable); break;
  }
  TDBSyncItem* worker = made.get();
  // The worker is stored before the recursive calls below, so a table reached again through a
  // link, detail or reference finds it instead of recursing without end.
  FItems.push_back(std::move(made));
  TzelSQLList* tables = FManager->Tables();
  if (!worker->FLinkTo.empty())
    if (TzelSQLItem* linked = tables->FindName(worker->FLinkTo)) worker->FLinkItem = GetOrCreate(linked);
  for (TListIndex i = 0; i < tables->Count(); ++i) {
    TzelSQLItem* table = tables->Items(i);
    // A table whose SyncMaster names this worker becomes one of its details, and its rows are
    // copied by key when this worker applies a row.
    if (SameText(table->GetParam(u"SyncMaster"), worker->FName))
      worker->FDetails.push_back(GetOrCreate(table, skDetail));
  }
  for (TListIndex i = 0; i < worker->FFieldsItem->Count(); ++i) {
    TzelSQLItem* field = worker->FFieldsItem->Items(i);
    for (const char16_t* param : {u"Link", u"ForeignTable"}) {
      const String name = field->GetParam(param);
      if (name.empty()) continue;
      TzelSQLItem* table = FManager->FindItem(u"Table", name);
      // A Link or ForeignTable naming an unknown table stops the build with an exception.
      if (!table) throw Exception(u"Table is null " + name);
      TDBSyncItem* target = GetOrCreate(table);
      (String(param) == u"Link" ? worker->FLinks : worker->FForeigns)[static_cast<size_t>(i)] = target;
    }
  }
  return worker;
}

// Every worker ends its cycle, including details, which also resolve their recorded parents.
void TDBSyncItems::Finish() {
  for (const Owned<TDBSyncItem>& item : FItems) item->FinishSync();
}

}  // namespace vantrel
