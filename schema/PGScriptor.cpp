/*
 * Drives database builds on a PostgreSQL server. It supplies the PostgreSQL maker, settings store,
 * connections and commands that the sync builder base class asks for, and it hooks into the build.
 * Before a rebuild or make-master it refuses a database that has open sessions, and before a copy
 * pumps the tables it carries the large objects across. Database create, rename and drop go
 * through a fresh connection, and any exception becomes a logged false.
 */
#include "schema/PGScriptor.h"

#include "framework/zelClasses_logger.h"
#include "framework/zelLangs.h"
#include "platform/Streams.h"
#include "schema/PGScriptor_ini.h"
#include "schema/PGScriptor_maker.h"

namespace vantrel {

TCustomSQLMakerClass TPGScriptor::ClassSQLMakerClass() { return SQLMakerClassOf<TPGSQLMaker>(); }
TCustomSQLMakerClass TPGScriptor::GetSQLMakerClass() const { return ClassSQLMakerClass(); }

Owned<TzelSQLRootItem> TPGScriptor::CreateRoot() { return New<TPGSQLRootItem>(); }

String TPGScriptor::SelectSQL(const String& vTable, const String& vFields) {
  // "only" keeps rows of inheriting tables out of each parent's select, so each row is copied
  // once, with its own table.
  return Format(u"select %s from only %s", {vFields, QuoteName(vTable)});
}

Owned<TzelCustomDBIni> TPGScriptor::DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                                  const String& vPrefix) {
  return New<TPGIni>(vTransaction, vTableName, vPrefix);
}

Owned<TqucSQLConnection> TPGScriptor::DoCreateConnection() {
  // The role allowed to set "Syncing" goes into procGetVar of every script this builder writes.
  if (auto* root = dynamic_cast<TPGSQLRootItem*>(Root()))
    root->SetSyncRole(Params()->Param(u"SyncRole")->GetAsString());
  return New<TzelPGConnection>();
}

Owned<TqucSQLTransaction> TPGScriptor::DoCreateTransaction(TqucSQLConnection* vConnection) {
  return vConnection->CreateTransaction();
}

Owned<TqucSQLCommand> TPGScriptor::DoCreateCommand(TqucSQLTransaction* vTransaction,
                                                   TScriptCommandKind vKind) {
  // Scripts get a DDL command and cursors a cursor command, both bound to the transaction; every
  // other kind comes from the transaction itself.
  auto& transaction = dynamic_cast<TzelPGTransaction&>(*vTransaction);  // std::bad_cast otherwise
  Owned<TqucSQLCommand> command;
  switch (vKind) {
    case sckScript: command = New<TqucPGDDLCommand>(); break;
    case sckCursor: command = New<TqucPGCursorCommand>(); break;
    default: return transaction.CreateCommand();
  }
  command->SetTransaction(&transaction);
  return command;
}

void TPGScriptor::DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                                TqucParam* vParam) {
  // Nulls take the base path unchanged.
  if (vField->GetIsNull()) {
    TzelSyncScriptor::DoAssignValue(vSrc, vDst, vField, vParam);
    return;
  }
  // The value is read once (a text field converts on every read).
  const Variant value = vField->GetValue();
  // Only an empty text takes the special path. The qualified call runs TqucVariantParam's own
  // SetValue, not any override in a class derived from it; a parameter of another type falls
  // through to the ordinary SetValue.
  if (value.VarType() == varUString && value.AsString().empty()) {
    if (auto* param = dynamic_cast<TqucVariantParam*>(vParam)) {
      param->TqucVariantParam::SetValue(value);
      return;
    }
  }
  vParam->SetValue(value);
}

// A refusal of the server (a name in use or taken, a session on the database, no server) is
// logged with the server's message and answered false, as a file operation that fails is: the
// builder then drops its "_" copy, puts a moved original back and answers false itself.
bool TPGScriptor::DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                                    const String& vNewName) {
  // Any other operation answers false without connecting.
  if (vOperation != dboCreate && vOperation != dboRename && vOperation != dboDrop) return false;
  try {
    Owned<TqucSQLConnection> connection = CreateConnection();
    // A connection that is not a TqucPGConnection throws std::bad_cast, which is not a catch for
    // Exception here.
    auto& pg = dynamic_cast<TqucPGConnection&>(*connection);
    switch (vOperation) {
      case dboCreate: pg.CreateDatabase(vName, false); break;
      case dboRename: pg.RenameDatabase(vName, vNewName); break;
      case dboDrop: pg.DropDatabase(vName, false); break;
    }
  } catch (const Exception& error) {
    switch (vOperation) {
      case dboCreate: LogFormat(msg::SPGCreateFailed, {vName, error.Message()}, true); break;
      case dboRename: LogFormat(msg::SPGRenameFailed, {vName, vNewName, error.Message()}, true); break;
      case dboDrop: LogFormat(msg::SPGDropFailed, {vName, error.Message()}, true); break;
    }
    return false;
  }
  return true;
}

void TPGScriptor::BeforeExecute(const String& vDatabaseName, const String& vTemplateName,
                                TExecuteAction vAction, const String& vSrcCharacterSet) {
  TzelSyncScriptor::BeforeExecute(vDatabaseName, vTemplateName, vAction, vSrcCharacterSet);
  // Only a rebuild or a make-master checks for sessions, and only after the base class's own
  // preparation.
  if (vAction != eaRebuild && vAction != eaMakeMaster) return;
  if (CountDatabaseSessions(Host(), Port(), UserName(), Password(), vDatabaseName) != 0)
    throw Exception(Translate(msg::SPGMoreThanOneConnection));
}

void TPGScriptor::DoCloseDBConnections(const String& vDatabaseName) {
  Owned<TqucSQLConnection> connection = CreateConnection();
  // Ends the server sessions on the named database through a connection of the builder's own.
  dynamic_cast<TzelPGConnection&>(*connection).TerminateConnections(vDatabaseName);
}

void TPGScriptor::BeforePump(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction,
                             TDatabaseMode vMode) {
  TzelSyncScriptor::BeforePump(vSrc, vDst, vAction, vMode);
  // A round trip carries no large objects; every other action copies them before the tables are
  // pumped.
  if (vAction != eaRound) CopyLargeObjects(vSrc, vDst);
}

// pg_largeobject_metadata lists the objects to every role (pg_largeobject only to superusers).
void TPGScriptor::CopyLargeObjects(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst) {
  Owned<TqucSQLCommand> command = DoCreateCommand(vSrc, sckPlain);
  try {
    command->Add(u"select count(*) from pg_largeobject_metadata");
    command->Execute();
    // The count is taken first so that an empty source returns at once and the gauge knows its
    // total.
    const int64_t count = command->Fields()->Items(0)->AsInt64();
    command->Close();
    if (count == 0) return;
    command->SQL()->SetText(u"select oid as loid from pg_largeobject_metadata order by oid");
    LogFormat(u"%s", {String(u"pg_largeobject")}, true);
    auto& source = dynamic_cast<IPGAPI&>(*vSrc->Connection());
    auto& target = dynamic_cast<IPGAPI&>(*vDst->Connection());
    int64_t index = 0;
    for (bool row = command->Execute(); row; row = command->Next()) {
      // OIDs are unsigned 32-bit on the server, so the value read as int64 is narrowed to uint32.
      const auto oid = static_cast<uint32_t>(command->Fields()->Items(0)->AsInt64());
      Scoped<TMemoryStream> stream;
      source.ExportLargeObject(oid, stream);
      stream.SetPosition(0);
      // The object is imported under the same OID, so columns that store OIDs still point at it in
      // the copy.
      target.ImportLargeObject(stream, oid);
      if (TGauge* gauge = GetGauge())
        gauge->SetSubPosition(static_cast<int32_t>(++index), static_cast<int32_t>(count));
    }
  } catch (...) {
    // On any failure the command is dumped for the log and the exception is rethrown unchanged.
    DumpSQLCommand(command.get());
    throw;
  }
}

}  // namespace vantrel
