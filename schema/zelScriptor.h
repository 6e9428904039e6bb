// zelScriptor: the database builder. TzelCustomScriptor reads the ".zlq" files of a folder into
// its schema root and, through the virtual operations an engine builder overrides, checks a
// database against the schema, creates one, rebuilds one into a fresh copy with the data carried
// over by GUID (the pump, PumpDatabase/PumpTable), and makes master and slave databases.
//
// Entry points for a program (see schema/README.md):
//   EnumFiles(folder)   merge every "*.zlq" of the folder, sorted by "Priority"
//   Check(file)         the catalogue's "Database" rows judged against the schema
//   CreateDB(file)      a new database; true when it was created and committed
//   RebuildDB(file)     copy into "<file>_", then <file> -> "<file>_<yymmddhhnnss>_old" and
//                       "<file>_" -> <file>; on failure <file> is left untouched
// Every call opens and frees its own connections; nothing stays open between calls.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "database/quHelpers_ini.h"
#include "database/qucSQL.h"
#include "database/zelSQLScript.h"
#include "framework/zelClasses_params.h"
#include "platform/Sets.h"
#include "schema/zelSQLClasses.h"
#include "schema/zelSQLClasses_makers.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SNoMasterSource = u"can't create slave datat no master source data !";
// The pump's lines for what the target's catalogue does not know (dropped from the schema, or a
// GUID that does not match): the data of that table or field is not carried over.
// The source of a copy could not be locked for writing (another connection writes to it).
inline constexpr const char16_t* SSourceNotLocked =
    u"The database %s is in use and cannot be locked for the copy: %s";
inline constexpr const char16_t* SSourceReplaced =
    u"The database %s was replaced by another program while the copy waited for its lock";
inline constexpr const char16_t* SPumpNoTargetTable = u"Pump: table %s %s has no target";
inline constexpr const char16_t* SPumpNoTargetField = u"Pump: field %s.%s %s has no target";
}  // namespace msg

enum TExecuteAction : uint8_t {
  eaCreate,
  eaCreateMaster,
  eaCreateSlave,
  eaRebuild,
  eaRound,
  eaMakeMaster,
  eaMaintaining,
  eaTemplate
};
enum TExecuteStage : uint8_t { esBeforeCreate, esBeforePump, esAfterPump, esAfterCreate };
enum TDatabaseOperation : uint8_t { dboCreate, dboRename, dboDrop };
enum TScriptCommandKind : uint8_t { sckPlain, sckScript, sckCursor };
enum TDatabaseInfoState : uint8_t { dsInvalid, dsNeedRebuild };
using TDatabaseInfoStates = TSet<TDatabaseInfoState>;

String ExecuteActionName(TExecuteAction action);  // "Create", "CreateMaster", ... ("" outside)
String ExecuteStageName(TExecuteStage stage);     // "BeforeCreate", ...

// One "Database" row of the catalogue of the database under check.
class TDatabaseInfo : public TObject {
 public:
  ~TDatabaseInfo() override;
  uint32_t Version = 0;
  String Guid;
  String Name;
  bool NeedRebuild = false;
  TzelSQLItem* Database = nullptr;  // the schema's database item of that GUID, or nullptr
};

class TDatabaseInfoList : public TzelObjectList<TDatabaseInfo> {
 public:
  TDatabaseInfoList() : TzelObjectList<TDatabaseInfo>(true) {}
  ~TDatabaseInfoList() override;
  TDatabaseInfoStates State;
  uint32_t ScriptorVersion = 0;
  TDatabaseMode Mode = dmNone;
  String Guid;
  String MasterGuid;
  TDatabaseInfo* FindByGuid(StringView guid) const;
  TDatabaseInfo* FindByName(StringView name) const;
  // EzelException "<name> not found!" when there is none.
  TDatabaseInfo* GetDatabase(StringView name) const;
};

class TzelCustomScriptor;

// One table copy of the pump; entry i of SrcInfo and DstInfo is the same column.
struct TPumpColumn {
  String Name;
  String Type;
  String Cast;
};
struct TPumpData {
  TqucSQLTransaction* SrcTR = nullptr;
  TqucSQLTransaction* DstTR = nullptr;
  TExecuteAction Action = eaCreate;
  TDatabaseMode Mode = dmNone;
  String SrcTbl, DstTbl;
  std::vector<TPumpColumn> SrcInfo, DstInfo;
  int64_t SrcCount = 0;
  bool Synced = false;
  // The dialect the names are quoted with (the builder's maker's; the neutral one when unset).
  const TSQLEngine* Engine = nullptr;
  String SrcFlds() const;  // quoted names, each followed by its cast, joined by ","
  String DstFlds() const;
  // "?\"name\"" joined by "," (any name, also one of non-ASCII letters); with a dialect that quotes
  // every name, "?name", or "?P1", "?P2", ... by position when a name is no plain name.
  String DstPrms() const;
};

// The source of a copy while the new file takes its place: its transaction holds the lock.
struct TExecuteSource {
  Owned<TqucSQLConnection> Conn;
  Owned<TqucSQLTransaction> TR;
};

using TOnScriptMessage = std::function<void(TObject* sender, const String& text)>;

class TzelCustomScriptor : public TzelObject {
 public:
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TzelSQLRootItem* Root() const { return FRoot.get(); }
  TCustomSQLMaker* SQLMaker() const { return FSQLMaker.get(); }
  IMiscParams* Params() const { return FParams.Get(); }
  TOnScriptMessage OnMessage;

  String Host() const { return Text(u"DBHost"); }
  String Port() const { return Text(u"DBPort"); }
  String UserName() const { return Text(u"DBUserName"); }
  void SetUserName(const String& v) { FParams->Param(u"DBUserName")->SetAsString(v); }
  String Password() const { return Text(u"DBPassword"); }
  void SetPassword(const String& v) { FParams->Param(u"DBPassword")->SetAsString(v); }
  bool HideInfo() const { return FParams->Param(u"HideInfo")->GetAsBoolean(); }
  bool SafeMode() const { return FParams->Param(u"SafeMode")->GetAsBoolean(); }

  // Merges every "*.zlq" file of the folder (files only, name order), then sorts the root's
  // items by "Priority" ascending (stable: equal priorities keep the order of the names).
  void EnumFiles(const String& vResourcePath);
  void EnumFiles();
  int32_t Count() const { return FRoot->Items()->Count(); }

  // The caller owns the result. Check(file) of a missing file raises "Database not exist: "
  // and creates nothing.
  Owned<TDatabaseInfoList> Check(const String& vDB);
  Owned<TDatabaseInfoList> Check(TqucSQLConnection* vConn);
  Owned<TDatabaseInfoList> Check(TqucSQLTransaction* vTR);

  bool Execute(const String& vDatabaseName, const String& vTemplateName, TExecuteAction vAction,
               const String& vSrcCharacterSet);
  bool CreateDB(const String& n) { return Execute(n, u"", eaCreate, u""); }
  bool CreateMasterDB(const String& n) { return Execute(n, u"", eaCreateMaster, u""); }
  bool CreateSlaveDB(const String& master, const String& slave) {
    return Execute(slave, master, eaCreateSlave, u"");
  }
  bool RebuildDB(const String& n) { return Execute(n, u"", eaRebuild, u""); }
  bool RoundDB(const String& n, const String& r) { return Execute(n, r, eaRound, u""); }
  bool MakeMasterdDB(const String& n) { return Execute(n, u"", eaMakeMaster, u""); }
  // Creates a missing database, rebuilds one that needs it; false for an invalid one.
  bool AutoDB(const String& vDB, bool AutoCreate);

  Owned<TqucSQLConnection> CreateConnection();
  Owned<TzelCustomDBIni> CreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                     const String& vPrefix) {
    return DoCreateDBIni(vTransaction, vTableName, vPrefix);
  }
  void AssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField, TqucParam* vParam) {
    DoAssignValue(vSrc, vDst, vField, vParam);
  }
  void CloseDBConnections(const String& vDB) { DoCloseDBConnections(vDB); }
  String QuoteName(const String& name) const;
  void LogMessage(const String& text, bool asLine);
  void LogFormat(const String& fmt, std::initializer_list<FormatArg> args, bool asLine) {
    LogMessage(Format(fmt, args), asLine);
  }
  void PumpDatabase(TqucSQLTransaction* vSrcTR, TqucSQLTransaction* vDstTR, TExecuteAction vAction,
                    TDatabaseMode vMode);
  // The class name without its first character.
  virtual String Name() const = 0;

 protected:
  virtual TCustomSQLMakerClass GetSQLMakerClass() const { return nullptr; }
  virtual Owned<TzelSQLRootItem> CreateRoot() { return New<TzelSQLRootItem>(); }
  virtual String SelectSQL(const String& vTable, const String& vFields);
  virtual Owned<TzelCustomDBIni> DoCreateDBIni(TqucSQLTransaction*, const String&, const String&) {
    return nullptr;
  }
  virtual bool AcceptDatabase(const String&, const String&, TExecuteAction, String&) { return true; }
  virtual Owned<TqucSQLConnection> DoCreateConnection() { return nullptr; }
  virtual Owned<TqucSQLTransaction> DoCreateTransaction(TqucSQLConnection*) { return nullptr; }
  virtual Owned<TqucSQLCommand> DoCreateCommand(TqucSQLTransaction*, TScriptCommandKind) { return nullptr; }
  virtual bool DatabaseOperation(const String&, TDatabaseOperation, const String&) { return false; }
  virtual void ExecuteScript(TqucSQLTransaction* vTransaction, TzelSQLScriptBuffer& vBuffer);
  virtual void DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                             TqucParam* vParam);
  virtual void BeforePump(TqucSQLTransaction*, TqucSQLTransaction*, TExecuteAction, TDatabaseMode) {}
  virtual void PumpTable(TPumpData& vData);
  virtual void AfterPump(TqucSQLTransaction*, TqucSQLTransaction*, TExecuteAction, TDatabaseMode) {}
  virtual void CastType(const String&, const String&, String& vCast) { vCast.clear(); }
  virtual void BeforeExecute(const String&, const String&, TExecuteAction, const String&) {}
  virtual void DoCloseDBConnections(const String&) {}
  virtual void AfterRound(TqucSQLTransaction*, TqucSQLTransaction*) {}
  virtual void BeforeCommit(TqucSQLTransaction*, TqucSQLTransaction*, TExecuteAction) {}
  virtual void AfterOpen(TqucSQLTransaction*, TqucSQLTransaction*, TExecuteAction) {}
  virtual void InitScriptor() {}
  // Before the renames of a copy: the new file takes the old one's attributes (mode, owner);
  // false (logged) when it cannot, and then nothing is renamed.
  virtual bool CopyFileAttributes(const String& /*vSource*/, const String& /*vTarget*/) { return true; }
  // Whether the error says that another connection holds the lock asked for.
  virtual bool IsLockConflict(const Exception& /*vError*/) const { return false; }
  // Whether the source's transaction wrote to it (then it is committed before the renames).
  virtual bool SourceWritten(const String& /*vSource*/) { return false; }
  // What names the source's file itself (device and inode), empty where the engine has no file:
  // compared before the connection and once its lock is held.
  virtual String SourceIdentity(const String& /*vSource*/) { return String(); }
  // The name of the database itself where the given name is a link to it (a symbolic link to
  // a file elsewhere): the actions work on that file, never replace the link.
  virtual String ResolveDatabaseName(const String& vName) { return vName; }
  // Copied per table before its rows (also for a table without rows): state of the table the
  // engine keeps outside it (SQLite's AUTOINCREMENT high-water mark).
  virtual void PumpTableState(TPumpData& /*vData*/) {}
  // Rows per INSERT statement of the pump (bound in place, group by group); 1 copies row by row.
  virtual int32_t PumpBatchRows(const TPumpData& /*vData*/) const { return 1; }

  // Binds one source row into a pump insert (the row-th group of parameters) through
  // AssignValue, with the slave copy's SyncID into SyncMaster.
  struct TPumpRowCopy {
    TzelCustomScriptor* Scriptor;
    const TPumpData& Data;
    TListIndex SyncField = -1, SyncParam = -1;
    void Assign(TqucSQLCommand* vReader, TqucSQLCommand* vWriter, int32_t vRow);
    // One row through the single-row insert; a failure dumps both commands and is raised.
    void CopyRow(TqucSQLCommand* vReader, TqucSQLCommand* vWriter);
  };
  void PumpGroup(TPumpData& vData, TqucSQLCommand* vGroup, TqucSQLCommand* vWriter, TPumpRowCopy& vCopy,
                 int64_t vFirst, int32_t vCount);
  // Rows [vFirst, vFirst + vCount) of the source table read again and copied one by one.
  void PumpReplay(TPumpData& vData, TqucSQLCommand* vWriter, TPumpRowCopy& vCopy, int64_t vFirst,
                  int32_t vCount);

  void ExecuteEvents(TExecuteStage stage, TExecuteAction action, TqucSQLTransaction* src,
                     TqucSQLTransaction* dst);

 private:
  String Text(const String& key) const { return FParams->Param(key)->GetAsString(); }
  int64_t CountRows(TqucSQLTransaction* tr, const String& table, const String& condition);
  // keepSource: a copy's source stays open (see TExecuteSource) instead of being committed.
  bool DoExecute(const String& target, const String& source, TExecuteAction action,
                 TExecuteSource* keepSource);
  // Starts the source's transaction; a refusal (locked) raises SSourceNotLocked with the cause.
  void StartSource(TqucSQLTransaction* vTR, const String& vSource);
  // Connects to the source and takes its write lock (StartSource).
  void OpenSource(const String& vSource, TExecuteSource& held);
  // Execute once a copy's source is held (held is empty for other actions).
  bool ExecuteLocked(const String& target, const String& source, TExecuteAction action, TExecuteSource& held);
  bool ReplaceSource(const String& source, const String& target, TExecuteSource& held);
  // Ends (commits what it wrote) and closes the held source.
  void EndSource(TExecuteSource& held, bool written);
  // After a failure: rolls back when active; a failing rollback becomes the failure's cause.
  static void RollbackAfterFailure(TqucSQLTransaction* vTR, const std::exception_ptr& failure);

  Owned<TzelSQLRootItem> FRoot;
  Owned<TCustomSQLMaker> FSQLMaker;
  Ref<IMiscParams> FParams;
};

// ---- registry of builder classes ----------------------------------------------------------------

struct TzelScriptorClassRec {
  String (*ClassName)();
  Owned<TzelCustomScriptor> (*Create)();
  TCustomSQLMakerClass (*SQLMakerClass)();
};
using TzelCustomScriptorClass = const TzelScriptorClassRec*;

// The class record of a builder class T (with static ClassName and ClassSQLMakerClass).
template <class T>
TzelCustomScriptorClass ScriptorClassOf() {
  static const TzelScriptorClassRec record{&T::ClassName, [] { return Owned<TzelCustomScriptor>(New<T>()); },
                                           &T::ClassSQLMakerClass};
  return &record;
}

class TzelScriptors {
 public:
  // Appends the class (once) and registers its SQL maker class (SQLMakers()); its index.
  int32_t Add(TzelCustomScriptorClass aClass);
  // The first class whose class name equals the name, case ignored; nullptr when none.
  TzelCustomScriptorClass FindClass(StringView vName) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TzelCustomScriptorClass Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

 private:
  std::vector<TzelCustomScriptorClass> FItems;
};

// The process-wide registry, made on first use.
TzelScriptors& Scriptors();

// Writes a command's text (password masked), then its fields and parameters by name and kind:
// numbers, Booleans and dates with their values, texts and byte arrays by length only (rows
// hold names and fingerprints). Never fails.
void DumpSQLCommand(TqucSQLCommand* vCommand);

}  // namespace vantrel
