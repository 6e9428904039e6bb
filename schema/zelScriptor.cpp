#include "schema/zelScriptor.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/tavUtils.h"
#include "database/zelDB_rows.h"
#include "database/zelSQL.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelClasses_params.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "schema/zelSyncUtils.h"

namespace vantrel {

namespace {

const char16_t* const kActionNames[] = {u"Create", u"CreateMaster", u"CreateSlave", u"Rebuild",
                                        u"Round",  u"MakeMaster",   u"Maintaining", u"Template"};
const char16_t* const kStageNames[] = {u"BeforeCreate", u"BeforePump", u"AfterPump", u"AfterCreate"};

bool HasSource(TExecuteAction a) { return a != eaCreate && a != eaCreateMaster; }
bool OnCopy(TExecuteAction a) { return a == eaRebuild || a == eaMakeMaster || a == eaMaintaining; }

void Join(String& s, const String& piece) {
  if (!s.empty()) s += u",";
  s += piece;
}

// A statement made only of CR, LF, blanks and ";" is sent to no engine.
bool BlankStatement(StringView s) {
  return std::all_of(s.begin(), s.end(),
                     [](Char c) { return c == u'\r' || c == u'\n' || c == u' ' || c == u';'; });
}

// The process-wide gauge's operations; nothing when there is none.
template <class F>
void Gauge(F&& f) {
  if (TGauge* gauge = GetGauge()) f(*gauge);
}

}  // namespace

String ExecuteActionName(TExecuteAction action) {
  return action <= eaTemplate ? String(kActionNames[action]) : String();
}
String ExecuteStageName(TExecuteStage stage) {
  return stage <= esAfterCreate ? String(kStageNames[stage]) : String();
}

// ---- TDatabaseInfoList ----------------------------------------------------------------------------

TDatabaseInfo* TDatabaseInfoList::FindByGuid(StringView guid) const {
  for (TListIndex i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Guid, guid)) return Items(i);
  return nullptr;
}

TDatabaseInfo* TDatabaseInfoList::FindByName(StringView name) const {
  for (TListIndex i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name, name)) return Items(i);
  return nullptr;
}

TDatabaseInfo* TDatabaseInfoList::GetDatabase(StringView name) const {
  TDatabaseInfo* info = FindByName(name);
  if (!info) throw EzelException(String(name) + u" not found!");
  return info;
}

// ---- TPumpData ------------------------------------------------------------------------------------

// Names from the catalogue are written as one identifier each: a name with a blank, a quote or
// another character that cannot stand bare is double-quoted, as the makers wrote it.
String TPumpData::SrcFlds() const {
  String s;
  for (const TPumpColumn& c : SrcInfo)
    Join(s, QuoteStrictDBName(c.Name, Engine ? *Engine : DefaultSQLEngine()) + c.Cast);
  return s;
}
String TPumpData::DstFlds() const {
  String s;
  for (const TPumpColumn& c : DstInfo)
    Join(s, QuoteStrictDBName(c.Name, Engine ? *Engine : DefaultSQLEngine()));
  return s;
}
// A name that a parameter parser reads without quotes: ASCII letters, digits and "_", no digit
// first.
static bool PlainParamName(const String& name) {
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return false;
  for (const Char c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
      return false;
  return true;
}
// A parameter marker in the quoted form, so that any name (blanks, quotes, non-ASCII letters) is
// a parameter name: a quote of the name is doubled.
// A dialect that quotes every name (PostgreSQL) has a parameter parser that reads plain names
// only: there a plain name is written as it stands.
static String QuotedParamMarker(const String& name, const TSQLEngine* engine = nullptr) {
  if (engine && engine->UseQuote && PlainParamName(name)) return u"?" + name;
  return u"?\"" + StringReplace(name, u"\"", u"\"\"", true, false) + u"\"";
}
// Where the dialect's parser reads plain names only and a column's name is none, every marker is
// named by its column's position instead ("?P1", "?P2", ...): the values are bound by position.
String TPumpData::DstPrms() const {
  bool positional = false;
  if (Engine && Engine->UseQuote)
    for (const TPumpColumn& c : DstInfo) positional = positional || !PlainParamName(c.Name);
  String s;
  for (size_t i = 0; i < DstInfo.size(); ++i)
    Join(s, positional ? u"?P" + IntToStr(static_cast<int64_t>(i) + 1)
                       : QuotedParamMarker(DstInfo[i].Name, Engine));
  return s;
}

// ---- TzelCustomScriptor ---------------------------------------------------------------------------

void TzelCustomScriptor::AfterConstruction() {
  TzelObject::AfterConstruction();
  FParams = CreateMiscParams();
  FRoot = CreateRoot();
  if (TCustomSQLMakerClass makerClass = GetSQLMakerClass()) {
    FSQLMaker = CreateSQLMaker(makerClass, FRoot.get(), TSQLMakerOptions());
  }
  InitScriptor();
}

void TzelCustomScriptor::BeforeDestruction() noexcept {
  FSQLMaker.reset();
  FRoot.reset();
  TzelObject::BeforeDestruction();
}

void TzelCustomScriptor::EnumFiles() { EnumFiles(tvu::ExePath() + u"resource/"); }

void TzelCustomScriptor::EnumFiles(const String& vResourcePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder(StringToUtf8(vResourcePath));
  if (!fs::is_directory(folder, ec)) return;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".zlq") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) FRoot->MergeFile(Utf8ToString(file.string()));
  // Stable insertion sort by "Priority" (a missing one counts 0).
  TzelSQLItems* items = FRoot->Items();
  for (int32_t i = 1; i < items->Count(); ++i) {
    for (int32_t j = i;
         j > 0 && items->Items(j - 1)->AsInteger(u"Priority") > items->Items(j)->AsInteger(u"Priority"); --j)
      items->Exchange(j - 1, j);
  }
}

Owned<TqucSQLConnection> TzelCustomScriptor::CreateConnection() {
  Owned<TqucSQLConnection> conn = DoCreateConnection();
  if (!conn) throw EzelException(Name() + u" has no connection class");
  conn->SetHost(Host());
  conn->SetPort(Port());
  conn->SetUserName(UserName());
  conn->SetPassword(Password());
  return conn;
}

String TzelCustomScriptor::QuoteName(const String& name) const {
  return QuoteStrictDBName(name, FSQLMaker ? FSQLMaker->SQLEngine() : DefaultSQLEngine());
}

void TzelCustomScriptor::LogMessage(const String& text, bool asLine) {
  if (TLogger* logger = GetLogger()) {
    if (asLine)
      logger->WriteLn(text);
    else
      logger->Write(text);
  }
  if (OnMessage) OnMessage(this, text);
}

String TzelCustomScriptor::SelectSQL(const String& vTable, const String& vFields) {
  return Format(u"select %s from %s", {vFields, QuoteName(vTable)});
}

// ---- check ----------------------------------------------------------------------------------------

Owned<TDatabaseInfoList> TzelCustomScriptor::Check(const String& vDB) {
  Owned<TqucSQLConnection> conn = CreateConnection();
  // A missing database is reported, never made here.
  if (!conn->IsDatabaseExists(vDB)) throw EzelException(u"Database not exist: " + vDB);
  conn->SetResource(vDB);
  conn->Connect();
  return Check(conn.get());
}

Owned<TDatabaseInfoList> TzelCustomScriptor::Check(TqucSQLConnection* vConn) {
  const bool wasConnected = vConn->Connected();
  if (!wasConnected) vConn->Connect();
  Owned<TDatabaseInfoList> result;
  try {
    Owned<TqucSQLTransaction> tr = vConn->CreateTransaction();
    result = Check(tr.get());
  } catch (...) {
    if (!wasConnected) vConn->Disconnect();
    throw;
  }
  if (!wasConnected) vConn->Disconnect();
  return result;
}

Owned<TDatabaseInfoList> TzelCustomScriptor::Check(TqucSQLTransaction* vTR) {
  vTR->Start();
  Owned<TDatabaseInfoList> list;
  try {
    Owned<TqucSQLCommand> cmd = vTR->CreateCommand();
    Owned<TzelCustomDBIni> ini = CreateDBIni(vTR, u"System", u"Sys");
    list = New<TDatabaseInfoList>();
    list->ScriptorVersion = static_cast<uint32_t>(ini->ReadInteger(u"System", u"Version", 0));
    list->Guid = ini->ReadString(u"System", u"Guid", u"");
    list->MasterGuid = ini->ReadString(u"System", u"MasterGuid", u"");
    if (ini->ReadBool(u"System", u"UseSync", false))
      list->Mode = static_cast<TDatabaseMode>(ini->ReadInteger(u"System", u"DatabaseMode", 0));
    if (list->ScriptorVersion != 1) list->State.Include(dsNeedRebuild);
    cmd->Add(Format(u"select %s, %s, %s from %s where %s = ?GudClassGuid order by %s",
                    {QuoteName(u"GudName"), QuoteName(u"GudGuid"), QuoteName(u"GudVersion"),
                     QuoteName(u"Guids"), QuoteName(u"GudClassGuid"), QuoteName(u"GudID")}));
    cmd->GetParam(u"GudClassGuid")->SetAsString(u"Database");
    for (bool row = cmd->Execute(); row; row = cmd->Next()) {
      Owned<TDatabaseInfo> info = New<TDatabaseInfo>();
      info->Name = cmd->GetField(u"GudName")->GetAsString();
      info->Guid = cmd->GetField(u"GudGuid")->GetAsString();
      int64_t version = 0;
      if (!cmd->GetField(u"GudVersion")->TryGetAsInt64(version)) version = 0;  // NULL: no version
      info->Version = static_cast<uint32_t>(version);
      info->Database = FRoot->FindDatabase(info->Guid);
      if (!info->Database)
        list->State.Include(dsInvalid);
      else if (info->Database->Version() != info->Version)
        list->State.Include(dsNeedRebuild);
      list->Add(std::move(info));
    }
    cmd->Close();
    // A database item of the schema that the catalogue does not know yet (a schema file added
    // to an installed system) has to be built.
    for (int32_t i = 0; i < FRoot->Items()->Count(); ++i) {
      TzelSQLItem* item = FRoot->Items()->Items(i);
      if (SameText(item->Classing(), u"Database") && !list->FindByGuid(item->Guid()))
        list->State.Include(dsNeedRebuild);
    }
  } catch (...) {
    vTR->Stop();
    throw;
  }
  vTR->Stop();
  return list;
}

// ---- scripts and events ---------------------------------------------------------------------------

void TzelCustomScriptor::ExecuteScript(TqucSQLTransaction* vTransaction, TzelSQLScriptBuffer& vBuffer) {
  vBuffer.First();
  if (vBuffer.Eof()) return;
  int32_t counter = 0;
  const int32_t total = vBuffer.StatementCount();
  try {
    for (; !vBuffer.Eof(); vBuffer.Next()) {
      const String statement = vBuffer.SQLStatement();
      if (BlankStatement(statement)) continue;
      Owned<TqucSQLCommand> cmd = DoCreateCommand(vTransaction, sckScript);
      try {
        cmd->Add(statement);
        cmd->Execute();
        cmd->Close();
      } catch (...) {
        LogFormat(u"Error Executing: %s", {statement}, true);
        throw;
      }
      Gauge([&](TGauge& g) { g.SetSubPosition(counter, total); });
      ++counter;
    }
  } catch (...) {
    Gauge([](TGauge& g) { g.SetSubPosition(0); });
    WriteLogFormat(u"Executing [%d] Statements", {counter});
    throw;
  }
  Gauge([](TGauge& g) { g.SetSubPosition(0); });
  WriteLogFormat(u"Executing [%d] Statements", {counter});
}

void TzelCustomScriptor::ExecuteEvents(TExecuteStage stage, TExecuteAction action, TqucSQLTransaction* src,
                                       TqucSQLTransaction* dst) {
  Owned<TzelSQLList> events = FRoot->EnumClassing(u"Event");
  for (TListIndex i = 0; i < events->Count(); ++i) {
    TzelSQLItem* item = events->Items(i);
    const String script = item->Script().Text();
    if (Trim(script).empty()) continue;
    if (!SameText(item->AsString(u"Trigger"), ExecuteStageName(stage))) continue;
    const String onAction = item->AsString(u"ExecuteAction");
    if (!onAction.empty() && !SameText(onAction, ExecuteActionName(action))) continue;
    const bool onSource = SameText(item->AsString(u"Affect"), u"Source");
    TqucSQLTransaction* tr = onSource ? src : dst;
    LogFormat(u"Executing %s [%s on %s]",
              {item->Name(), item->AsString(u"Trigger"), String(onSource ? u"Source" : u"Destination")},
              true);
    // An event on the source of an action that has none is refused, not skipped silently.
    if (!tr) throw EzelException(Format(u"Event %s has no source database", {item->Name()}));
    Owned<TzelSQLBuffer> buffer = New<TzelSQLBuffer>();
    buffer->WriteSQLText(script, false);
    ExecuteScript(tr, *buffer);
  }
}

// ---- execute --------------------------------------------------------------------------------------

bool TzelCustomScriptor::Execute(const String& vDatabaseNameGiven, const String& vTemplateName,
                                 TExecuteAction vAction, const String& vSrcCharacterSet) {
  // The file a link names is the database: its copy, backup and new file go beside it.
  const String vDatabaseName = ResolveDatabaseName(vDatabaseNameGiven);
  BeforeExecute(vDatabaseName, vTemplateName, vAction, vSrcCharacterSet);
  String target, source;
  switch (vAction) {
    case eaCreate:
    case eaCreateMaster: target = vDatabaseName; break;
    case eaCreateSlave:
    case eaTemplate:
      target = vDatabaseName;
      source = vTemplateName;
      break;
    case eaRebuild:
    case eaMakeMaster:
    case eaMaintaining:
      target = vDatabaseName + u"_";
      source = vDatabaseName;
      break;
    case eaRound:
      target = vTemplateName;
      source = vDatabaseName;
      break;
  }
  // A copy takes the source's write lock before anything is made, and keeps it (its transaction)
  // until the new file has taken the old one's place: no writer commits into the file being moved
  // aside, and a second copy of the same file waits or is refused before it touches the "_" file
  // of the first.
  TExecuteSource held;
  if (OnCopy(vAction)) OpenSource(source, held);
  try {
    return ExecuteLocked(target, source, vAction, held);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    RollbackAfterFailure(held.TR.get(), failure);
    held.TR.reset();
    held.Conn.reset();
    std::rethrow_exception(failure);
  }
}

void TzelCustomScriptor::OpenSource(const String& vSource, TExecuteSource& held) {
  held.Conn = CreateConnection();
  held.Conn->SetResource(vSource);
  held.TR = DoCreateTransaction(held.Conn.get());
  try {
    const String identity = SourceIdentity(vSource);
    held.Conn->Connect();
    StartSource(held.TR.get(), vSource);
    // Another copy that held the lock while this one waited has put a new file in its place:
    // this connection holds the old one, now the other copy's backup. Copying it would move the
    // live file (and whatever was written to it since) aside.
    if (SourceIdentity(vSource) != identity) {
      try {
        held.TR->Rollback();
      } catch (...) {
        // The refusal is what counts; the connection is closed below either way.
      }
      throw EzelException(Format(msg::SSourceReplaced, {vSource}));
    }
  } catch (...) {
    held.TR.reset();
    held.Conn.reset();
    throw;
  }
}

bool TzelCustomScriptor::ExecuteLocked(const String& target, const String& source, TExecuteAction vAction,
                                       TExecuteSource& held) {
  bool made = false;
  if (!target.empty()) {
    if (OnCopy(vAction))
      made = DatabaseOperation(target, dboDrop, u"") && DatabaseOperation(target, dboCreate, u"");
    else
      made = DatabaseOperation(target, dboCreate, u"");
  }
  if (made) {
    String msg;
    if (!AcceptDatabase(source, target, vAction, msg)) {
      LogFormat(u"Error Accept %s: %s", {String(), msg}, true);
      DatabaseOperation(target, dboDrop, u"");
      made = false;
    }
  }
  if (!made) {
    LogMessage(u"Abort _Init", true);
    EndSource(held, false);
    return false;
  }
  bool result = false;
  try {
    result = DoExecute(target, source, vAction, OnCopy(vAction) ? &held : nullptr);
  } catch (...) {
    DatabaseOperation(target, dboDrop, u"");  // no half-made database stays behind
    throw;
  }
  if (!result) {
    DatabaseOperation(target, dboDrop, u"");
    EndSource(held, false);
    return false;
  }
  if (OnCopy(vAction)) {
    try {
      result = ReplaceSource(source, target, held);
    } catch (...) {
      DatabaseOperation(target, dboDrop, u"");  // the source's own commit failed: nothing moved
      throw;
    }
  }
  EndSource(held, false);
  return result;
}

bool TzelCustomScriptor::ReplaceSource(const String& source, const String& target, TExecuteSource& held) {
  // A source the copy wrote to (an event item on the source) has its rows committed into the
  // file before it moves: its journal stays with it.
  if (SourceWritten(source)) EndSource(held, true);
  if (!CopyFileAttributes(source, target)) {
    DatabaseOperation(target, dboDrop, u"");
    return false;
  }
  const String backup = Format(u"%s_%s_old", {source, FormatDateTime(u"yymmddhhnnss", Now())});
  // The copy goes when the original could not be moved aside, or was put back in place.
  if (!DatabaseOperation(source, dboRename, backup)) {
    DatabaseOperation(target, dboDrop, u"");
    return false;
  }
  if (!DatabaseOperation(target, dboRename, source)) {
    if (DatabaseOperation(backup, dboRename, source)) DatabaseOperation(target, dboDrop, u"");
    return false;
  }
  return true;
}

void TzelCustomScriptor::EndSource(TExecuteSource& held, bool written) {
  auto release = OnScopeExit([&held]() noexcept {
    held.TR.reset();
    held.Conn.reset();
  });
  if (held.TR && held.TR->Active()) {
    // A transaction that wrote nothing ends with a rollback: a commit would wait for the
    // exclusive lock, that is for every reader of the file to finish.
    if (written)
      held.TR->Commit();
    else
      held.TR->Rollback();
  }
}

bool TzelCustomScriptor::DoExecute(const String& target, const String& source, TExecuteAction vAction,
                                   TExecuteSource* keepSource) {
  Owned<TqucSQLConnection> dstConn = CreateConnection();
  dstConn->SetResource(target);
  Owned<TqucSQLTransaction> dstTR = DoCreateTransaction(dstConn.get());
  Owned<TqucSQLConnection> srcConn;
  Owned<TqucSQLTransaction> srcTR;
  if (keepSource && keepSource->TR) {  // opened and locked by the caller
    srcConn = std::move(keepSource->Conn);
    srcTR = std::move(keepSource->TR);
  } else if (HasSource(vAction)) {
    srcConn = CreateConnection();
    srcConn->SetResource(source);
    srcTR = DoCreateTransaction(srcConn.get());
  }
  auto cleanUp = [&] {
    if (srcTR && srcTR->Active()) srcTR->Rollback();
    srcTR.reset();
    srcConn.reset();
    dstTR.reset();
    dstConn.reset();
  };
  try {
    dstConn->Connect();
    dstTR->Start();
    if (srcTR && !srcTR->Active()) {
      srcConn->Connect();
      StartSource(srcTR.get(), source);
    }
    AfterOpen(srcTR.get(), dstTR.get(), vAction);
    TDatabaseMode mode = dmNone;
    auto sourceMode = [&] {
      Owned<TzelCustomDBIni> ini = CreateDBIni(srcTR.get(), u"System", u"Sys");
      return ini->ReadBool(u"System", u"UseSync", false)
                 ? static_cast<TDatabaseMode>(ini->ReadInteger(u"System", u"DatabaseMode", 0))
                 : dmNone;
    };
    switch (vAction) {
      case eaCreate:
      case eaTemplate: mode = dmNone; break;
      case eaCreateMaster:
      case eaMakeMaster: mode = dmMaster; break;
      case eaCreateSlave:
        if (sourceMode() != dmMaster) throw EzelException(msg::SNoMasterSource);
        mode = dmSlave;
        break;
      default: mode = sourceMode(); break;
    }
    TSQLMakerOptions options;
    options.Separator = u'^';
    options.Mode = mode;
    if (HasSource(vAction)) options.Flags.Include(smfNoIndexes);
    Owned<TzelSQLBuffer> script = FSQLMaker->GenerateSQL(FRoot.get(), options);
    try {
      ExecuteEvents(esBeforeCreate, vAction, srcTR.get(), dstTR.get());
      ExecuteScript(dstTR.get(), *script);
      if (HasSource(vAction)) {
        ExecuteEvents(esBeforePump, vAction, srcTR.get(), dstTR.get());
        BeforePump(srcTR.get(), dstTR.get(), vAction, mode);
        try {
          PumpDatabase(srcTR.get(), dstTR.get(), vAction, mode);
        } catch (...) {
          AfterPump(srcTR.get(), dstTR.get(), vAction, mode);
          throw;
        }
        AfterPump(srcTR.get(), dstTR.get(), vAction, mode);
        ExecuteEvents(esAfterPump, vAction, srcTR.get(), dstTR.get());
        if (vAction == eaRound) AfterRound(srcTR.get(), dstTR.get());
        options.Flags = TSQLMakerFlags{smfOnlyIndexes};
        Owned<TzelSQLBuffer> indexes = FSQLMaker->GenerateSQL(FRoot.get(), options);
        ExecuteScript(dstTR.get(), *indexes);
      }
      {
        Owned<TzelCustomDBIni> ini = CreateDBIni(dstTR.get(), u"System", u"Sys");
        ini->WriteInteger(u"System", u"Version", 1);
        ini->WriteInteger(u"System", u"DatabaseMode", mode);
        ini->WriteBool(u"System", u"UseSync", mode != dmNone);
        if (ini->ReadString(u"System", u"Guid", u"").empty())
          ini->WriteString(u"System", u"Guid", tvu::CreateGuid());
      }
      if (vAction == eaCreateSlave) {
        Owned<TzelCustomDBIni> master = CreateDBIni(srcTR.get(), u"System", u"Sys");
        Owned<TzelCustomDBIni> slave = CreateDBIni(dstTR.get(), u"System", u"Sys");
        const String masterGuid = master->ReadString(u"System", u"Guid", u"_");
        const String slaveGuid = tvu::CreateGuid();
        const TDateTime now = Now();
        master->WriteString(u"SlaveDB", slaveGuid, target);
        const int64_t masterID = AddSyncRow(srcTR.get(), 0, 0, now, slaveGuid, 1,
                                            FSQLMaker ? FSQLMaker->SQLEngine() : DefaultSQLEngine());
        slave->WriteString(u"System", u"Guid", slaveGuid);
        slave->WriteString(u"System", u"MasterID", IntToStr(masterID));
        slave->WriteString(u"System", u"MasterGuid", masterGuid);
        slave->WriteString(u"System", u"MasterName", source);
        slave->WriteString(u"System", u"MasterHost", Text(u"DBSlaveHost"));
        slave->WriteString(u"System", u"MasterPort", Text(u"DBSlavePort"));
        slave->WriteString(u"System", u"MasterUserName", Text(u"DBSlaveUserName"));
        // No password is kept in the slave: the sync takes its credentials from the builder.
        AddSyncRow(dstTR.get(), masterID, 0, now, masterGuid, 1,
                   FSQLMaker ? FSQLMaker->SQLEngine() : DefaultSQLEngine());
      }
      ExecuteEvents(esAfterCreate, vAction, srcTR.get(), dstTR.get());
      BeforeCommit(srcTR.get(), dstTR.get(), vAction);
      dstTR->Commit();
      // The source ends as a freed transaction ends (committed): the master keeps its new slave's
      // registration. A failed execution rolls it back in the clean-up instead. A copy hands the
      // open source to the caller, which ends it after the renames.
      if (keepSource && srcTR) {
        keepSource->TR = std::move(srcTR);
        keepSource->Conn = std::move(srcConn);
      } else if (srcTR && srcTR->Active()) {
        srcTR->Commit();
      }
    } catch (...) {
      qucRollbackAfterFailure(*dstTR);
    }
  } catch (...) {
    // The failure is what the caller learns: a rollback that fails too (a full disk) is attached
    // to it as its cause, never put in its place.
    const std::exception_ptr failure = std::current_exception();
    RollbackAfterFailure(srcTR.get(), failure);
    RollbackAfterFailure(dstTR.get(), failure);
    srcTR.reset();
    srcConn.reset();
    dstTR.reset();
    dstConn.reset();
    std::rethrow_exception(failure);
  }
  cleanUp();
  return true;
}

void TzelCustomScriptor::RollbackAfterFailure(TqucSQLTransaction* vTR, const std::exception_ptr& failure) {
  if (!vTR) return;
  try {
    qucRollbackAfterFailure(*vTR, failure);
  } catch (...) {
    // The failure itself, raised again by the helper (with the rollback's error as its cause).
  }
}

bool TzelCustomScriptor::AutoDB(const String& vDB, bool AutoCreate) {
  if (AutoCreate) {
    Owned<TqucSQLConnection> conn = CreateConnection();
    const bool exists = conn->IsDatabaseExists(vDB);
    conn.reset();
    if (!exists) return CreateDB(vDB);
  }
  Owned<TDatabaseInfoList> list = Check(vDB);
  if (list->State.Contains(dsInvalid)) {
    WriteLogFormat(u"AutoDB [%s] Invalid", {vDB});
    return false;
  }
  if (list->State == TDatabaseInfoStates{dsNeedRebuild}) {
    const bool result = RebuildDB(vDB);
    if (!result) WriteLogFormat(u"AutoRebuild [%s] Fail", {vDB});
    return result;
  }
  return true;
}

void TzelCustomScriptor::StartSource(TqucSQLTransaction* vTR, const String& vSource) {
  try {
    vTR->Start();
  } catch (const Exception& error) {
    // Another writer: said as such, with the engine's error as the cause. Anything else (not a
    // database, an I/O error) passes on as it is.
    if (!IsLockConflict(error)) throw;
    throw EzelException(Format(msg::SSourceNotLocked, {vSource, error.Message()}),
                        error.HasCode() ? std::optional<int64_t>(error.Code()) : std::nullopt,
                        std::current_exception());
  }
}

// ---- pump -----------------------------------------------------------------------------------------

int64_t TzelCustomScriptor::CountRows(TqucSQLTransaction* tr, const String& table, const String& condition) {
  Owned<TqucSQLCommand> cmd = DoCreateCommand(tr, sckPlain);
  cmd->Add(Format(u"select count(*) from %s", {QuoteName(table)}));
  if (!condition.empty()) cmd->Add(Format(u"where %s ", {condition}));
  int64_t count = 0;
  if (cmd->Execute() && !cmd->Fields()->Items(0)->TryGetAsInt64(count)) count = 0;
  cmd->Close();
  return count;
}

void TzelCustomScriptor::PumpDatabase(TqucSQLTransaction* vSrcTR, TqucSQLTransaction* vDstTR,
                                      TExecuteAction vAction, TDatabaseMode vMode) {
  Owned<TqucSQLCommand> tables = DoCreateCommand(vSrcTR, sckPlain);
  Owned<TqucSQLCommand> fields = DoCreateCommand(vSrcTR, sckPlain);
  Owned<TqucSQLCommand> lookup = DoCreateCommand(vDstTR, sckPlain);
  struct TReset {
    ~TReset() {
      Gauge([](TGauge& g) {
        g.SetText(String());
        g.SetSubPosition(0);
        g.SetPosition(0);
      });
    }
  } reset;
  const int64_t total = CountRows(vSrcTR, u"Guids", Format(u"%s = 'Table'", {QuoteName(u"GudClassGuid")}));
  if (total == 0) return;
  int32_t counter = 0;
  auto tableDone = [&] {
    ++counter;
    Gauge([&](TGauge& g) { g.SetPosition(counter, static_cast<int32_t>(total)); });
  };
  const String guids = QuoteName(u"Guids");
  tables->Add(Format(u"select %s, %s from %s where %s = ?GudClassGuid order by %s",
                     {QuoteName(u"GudName"), QuoteName(u"GudGuid"), guids, QuoteName(u"GudClassGuid"),
                      QuoteName(u"GudID")}));
  fields->Add(Format(u"select %s, %s, %s from %s where upper(%s) = upper(?GudParentGuid) order by %s",
                     {QuoteName(u"GudName"), QuoteName(u"GudGuid"), QuoteName(u"GudString"), guids,
                      QuoteName(u"GudParentGuid"), QuoteName(u"GudID")}));
  // GUIDs are compared ignoring letter case, as Check and FindDatabase compare them: a schema
  // whose GUID changed only in case still finds its rows (upper() of every engine folds ASCII,
  // which is all a GUID holds).
  lookup->Add(Format(
      u"select %s, %s from %s where upper(coalesce(%s, 'null')) = upper(?%s) and upper(%s) = upper(?%s)",
      {QuoteName(u"GudName"), QuoteName(u"GudString"), guids, QuoteName(u"GudParentGuid"),
       String(u"GudParentGuid"), QuoteName(u"GudGuid"), String(u"GudGuid")}));
  auto find = [&](const String& parent, const String& guid, String& name, String& type) {
    lookup->GetParam(u"GudParentGuid")->SetAsString(parent);
    lookup->GetParam(u"GudGuid")->SetAsString(guid);
    name.clear();
    type.clear();
    if (lookup->Execute()) {
      name = lookup->Fields()->Items(0)->GetAsString();
      type = lookup->Fields()->Items(1)->GetAsString();
    }
    lookup->Close();
  };
  tables->GetParam(u"GudClassGuid")->SetAsString(u"Table");
  // The source tables are read in full first, so the table reader is closed while rows are copied.
  std::vector<std::pair<String, String>> sourceTables;
  for (bool row = tables->Execute(); row; row = tables->Next())
    sourceTables.emplace_back(tables->Fields()->Items(0)->GetAsString(),
                              tables->Fields()->Items(1)->GetAsString());
  tables->Close();
  for (const auto& [srcName, srcGuid] : sourceTables) {
    Gauge([](TGauge& g) { g.SetSubPosition(0); });
    String dstName, dstType;
    find(u"null", srcGuid, dstName, dstType);
    TzelSQLItem* item = FRoot->FindItem(u"Table", dstName);
    bool copy = !dstName.empty();
    if (copy && vAction == eaRound) copy = item && item->AsBoolean(u"IsRounded");
    if (copy && vAction == eaCreateSlave) copy = dstName != u"Syncs" && dstName != u"SyncLogs";
    if (dstName.empty()) LogFormat(msg::SPumpNoTargetTable, {srcName, srcGuid}, true);
    if (!copy) {
      tableDone();
      continue;
    }
    TPumpData data;
    if (FSQLMaker) data.Engine = &FSQLMaker->SQLEngine();
    data.SrcTR = vSrcTR;
    data.DstTR = vDstTR;
    fields->GetParam(u"GudParentGuid")->SetAsString(srcGuid);
    std::vector<std::array<String, 3>> srcFields;
    for (bool row = fields->Execute(); row; row = fields->Next())
      srcFields.push_back({fields->Fields()->Items(0)->GetAsString(),
                           fields->Fields()->Items(1)->GetAsString(),
                           fields->Fields()->Items(2)->GetAsString()});
    fields->Close();
    for (const auto& f : srcFields) {
      String name, type;
      find(srcGuid, f[1], name, type);
      if (name.empty()) {
        LogFormat(msg::SPumpNoTargetField, {srcName, f[0], f[1]}, true);
        continue;
      }
      TPumpColumn src{f[0], f[2], String()};
      if (!f[2].empty() && f[2] != type) CastType(AnsiLowerCase(f[2]), AnsiLowerCase(type), src.Cast);
      data.SrcInfo.push_back(src);
      data.DstInfo.push_back({name, type, String()});
    }
    data.Action = vAction;
    data.Mode = vMode;
    data.SrcTbl = srcName;
    data.DstTbl = dstName;
    PumpTableState(data);
    data.SrcCount = CountRows(vSrcTR, srcName, u"");
    if (data.SrcCount <= 0 || data.DstInfo.empty()) {
      tableDone();
      continue;
    }
    data.Synced = vMode != dmNone && vAction == eaCreateSlave && item && item->IsSynced() &&
                  data.SrcFlds().find(u"SyncID") != String::npos;
    PumpTable(data);
    tableDone();
  }
}

namespace {

// The pump's insert of `rows` rows: one "(...)" group of parameters per row, named "?\"k.name\""
// for the k-th row (the single-row insert keeps the plain names, which a dump shows).
String PumpInsertSQL(const String& table, const TPumpData& data, int32_t rows) {
  if (rows <= 1) return Format(u"insert into %s(%s) values (%s)", {table, data.DstFlds(), data.DstPrms()});
  String values;
  for (int32_t k = 0; k < rows; ++k) {
    String group;
    for (const TPumpColumn& c : data.DstInfo) {
      if (!group.empty()) group += u",";
      group += QuotedParamMarker(IntToStr(k) + u"." + c.Name);
    }
    if (!values.empty()) values += u",";
    values += u"(" + group + u")";
  }
  return Format(u"insert into %s(%s) values %s", {table, data.DstFlds(), values});
}

constexpr const char16_t* kPumpSavepoint = u"zel_pump_rows";

}  // namespace

void TzelCustomScriptor::PumpTable(TPumpData& vData) {
  Owned<TqucSQLCommand> reader = DoCreateCommand(vData.SrcTR, sckCursor);
  Owned<TqucSQLCommand> writer = DoCreateCommand(vData.DstTR, sckPlain);
  writer->Add(PumpInsertSQL(QuoteName(vData.DstTbl), vData, 1));
  writer->Prepare();
  // Rows go in groups of `batch` through one statement (SQLite's work per INSERT execution is
  // paid once a group); the rows after the last whole group go one by one. A failed group is
  // undone to its savepoint and copied again row by row, so a failing row is named and dumped
  // as a copy row by row names it.
  const int32_t batch =
      vData.SrcCount > 1 ? static_cast<int32_t>(std::min<int64_t>(PumpBatchRows(vData), vData.SrcCount)) : 1;
  const int64_t grouped = batch > 1 ? vData.SrcCount / batch * batch : 0;
  Owned<TqucSQLCommand> group;
  if (batch > 1) {
    group = DoCreateCommand(vData.DstTR, sckPlain);
    group->Add(PumpInsertSQL(QuoteName(vData.DstTbl), vData, batch));
    group->Prepare();
  }
  reader->Add(SelectSQL(vData.SrcTbl, vData.SrcFlds()));
  Gauge([&](TGauge& g) { g.SetText(u"%s", {vData.SrcTbl}); });
  TPumpRowCopy copy{this, vData};
  int64_t rows = 0;
  int32_t held = 0;  // rows of the current group bound so far
  for (bool row = reader->Execute(); row; row = reader->Next()) {
    if (rows < grouped) {
      try {
        copy.Assign(reader.get(), group.get(), held);
      } catch (...) {
        DumpSQLCommand(reader.get());
        DumpSQLCommand(group.get());
        throw;
      }
      if (++held == batch) {
        PumpGroup(vData, group.get(), writer.get(), copy, rows + 1 - batch, batch);
        held = 0;
      }
    } else {
      copy.CopyRow(reader.get(), writer.get());
    }
    ++rows;
    if (vData.SrcCount > 0 && rows % 256 == 0)
      Gauge([&](TGauge& g) { g.SetSubPosition(static_cast<int32_t>(rows * 100 / vData.SrcCount)); });
  }
  reader->Close();
  // Fewer rows than counted: the rows of the unfinished group go one by one.
  if (held > 0) PumpReplay(vData, writer.get(), copy, rows - held, held);
  if (group) group->Close();
  writer->Close();
}

void TzelCustomScriptor::TPumpRowCopy::Assign(TqucSQLCommand* vReader, TqucSQLCommand* vWriter,
                                              int32_t vRow) {
  TqucFields* fields = vReader->Fields();
  TqucParams* params = vWriter->Params();
  const TListIndex base = static_cast<TListIndex>(vRow) * fields->Count();
  for (TListIndex i = 0; i < fields->Count(); ++i)
    Scriptor->AssignValue(vReader, vWriter, fields->Items(i), params->Items(base + i));
  if (!Data.Synced) return;
  if (SyncField < 0) {
    // Found once, by the names of the single-row insert (the group's names carry their row).
    SyncField = SyncParam = fields->Count();
    for (TListIndex i = 0; i < fields->Count() && SyncField == fields->Count(); ++i)
      if (fields->Items(i)->GetName().ends_with(u"SyncID")) SyncField = i;
    for (TListIndex i = 0; i < static_cast<TListIndex>(Data.DstInfo.size()) && SyncParam == fields->Count();
         ++i)
      if (Data.DstInfo[i].Name.ends_with(u"SyncMaster")) SyncParam = i;
  }
  if (SyncField < fields->Count() && SyncParam < fields->Count())
    Scriptor->AssignValue(vReader, vWriter, fields->Items(SyncField), params->Items(base + SyncParam));
}

void TzelCustomScriptor::TPumpRowCopy::CopyRow(TqucSQLCommand* vReader, TqucSQLCommand* vWriter) {
  try {
    Assign(vReader, vWriter, 0);
    vWriter->Execute();
  } catch (...) {
    DumpSQLCommand(vReader);
    DumpSQLCommand(vWriter);
    throw;
  }
}

void TzelCustomScriptor::PumpGroup(TPumpData& vData, TqucSQLCommand* vGroup, TqucSQLCommand* vWriter,
                                   TPumpRowCopy& vCopy, int64_t vFirst, int32_t vCount) {
  vData.DstTR->Execute(String(u"savepoint ") + kPumpSavepoint);
  try {
    vGroup->Execute();
  } catch (...) {
    // SQLite may have ended the transaction itself (a full disk, an OR ROLLBACK conflict): then
    // nothing can be copied again, and the group's failure is the one reported.
    if (!vData.DstTR->Active()) {
      DumpSQLCommand(vGroup);
      throw;
    }
    vData.DstTR->Execute(String(u"rollback to ") + kPumpSavepoint);
    vData.DstTR->Execute(String(u"release ") + kPumpSavepoint);
    PumpReplay(vData, vWriter, vCopy, vFirst, vCount);
    return;
  }
  vData.DstTR->Execute(String(u"release ") + kPumpSavepoint);
}

void TzelCustomScriptor::PumpReplay(TPumpData& vData, TqucSQLCommand* vWriter, TPumpRowCopy& vCopy,
                                    int64_t vFirst, int32_t vCount) {
  // The same select on the same source (held by this transaction) gives the rows in the same
  // order: the group's rows are read again from their first.
  Owned<TqucSQLCommand> again = DoCreateCommand(vData.SrcTR, sckCursor);
  again->Add(SelectSQL(vData.SrcTbl, vData.SrcFlds()));
  int64_t index = 0;
  for (bool row = again->Execute(); row && index < vFirst + vCount; row = again->Next(), ++index)
    if (index >= vFirst) vCopy.CopyRow(again.get(), vWriter);
  again->Close();
}

void TzelCustomScriptor::DoAssignValue(TqucSQLCommand*, TqucSQLCommand*, TqucField* vField,
                                       TqucParam* vParam) {
  if (vField->GetIsNull())
    vParam->SetNull(true);
  else
    vParam->SetValue(vField->GetValue());
}

int32_t TzelScriptors::Add(TzelCustomScriptorClass aClass) {
  if (!aClass) return -1;
  auto found = std::find(FItems.begin(), FItems.end(), aClass);
  if (found != FItems.end()) return static_cast<int32_t>(found - FItems.begin());
  if (TCustomSQLMakerClass maker = aClass->SQLMakerClass()) SQLMakers().Add(maker);
  FItems.push_back(aClass);
  return static_cast<int32_t>(FItems.size()) - 1;
}

TzelCustomScriptorClass TzelScriptors::FindClass(StringView vName) const {
  for (TzelCustomScriptorClass c : FItems)
    if (SameText(c->ClassName(), vName)) return c;
  return nullptr;
}

TzelScriptors& Scriptors() {
  static TzelScriptors* scriptors = new TzelScriptors();  // process-wide, lives until exit
  return *scriptors;
}

void DumpSQLCommand(TqucSQLCommand* vCommand) {
  try {
    String text = vCommand->SQL()->Text();
    const TqucSQLTransaction* tr = vCommand->Transaction();
    const String password = tr && tr->Connection() ? tr->Connection()->Password() : String();
    if (!password.empty()) text = StringReplace(text, password, u"**********", true, true);
    WriteLog(u"SQL Text:");
    WriteLog(text);
    try {
      if (vCommand->Fields() && vCommand->Fields()->Count() > 0) {
        WriteLog(u"SQL Fields:");
        for (TListIndex i = 0; i < vCommand->Fields()->Count(); ++i) {
          TqucField* f = vCommand->Fields()->Items(i);
          WriteLogFormat(u"%s = %s", {f->GetName(), DescribeLoggedValue(*f)});
        }
      }
    } catch (...) {
    }
    try {
      if (vCommand->Params() && vCommand->Params()->Count() > 0) {
        WriteLog(u"SQL Params:");
        for (TListIndex i = 0; i < vCommand->Params()->Count(); ++i) {
          TqucParam* p = vCommand->Params()->Items(i);
          WriteLogFormat(u"%s = %s", {p->GetName(), DescribeLoggedValue(*p)});
        }
      }
    } catch (...) {
    }
  } catch (...) {
  }
}

TDatabaseInfo::~TDatabaseInfo() = default;
TDatabaseInfoList::~TDatabaseInfoList() = default;

}  // namespace vantrel
