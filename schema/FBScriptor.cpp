/*
 * Adapts the generic sync scriptor to Firebird: it supplies the Firebird SQL maker, root item,
 * ini, connection, and commands built through the connection's transaction. CastType adjusts
 * bool-to-boolean copies, and AfterOpen counts other attachments on a copy's source before
 * anything is copied. DatabaseOperation creates databases through the server but renames and drops
 * them as plain files, cleaning up a partly created file.
 */
#include "schema/FBScriptor.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/zelLangs.h"
#include "schema/FBScriptor_ini.h"
#include "schema/FBScriptor_maker.h"
#include "schema/SQLiteScriptor.h"

namespace vantrel {

namespace {
// strerror's text for an errno value, read as UTF-8.
String FBErrnoText(int error) { return Utf8ToString(std::strerror(error)); }
}  // namespace

TCustomSQLMakerClass TFBScriptor::ClassSQLMakerClass() { return SQLMakerClassOf<TFBSQLMaker>(); }
TCustomSQLMakerClass TFBScriptor::GetSQLMakerClass() const { return ClassSQLMakerClass(); }

Owned<TzelSQLRootItem> TFBScriptor::CreateRoot() { return New<TFBSQLRootItem>(); }

Owned<TzelCustomDBIni> TFBScriptor::DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                                  const String& vPrefix) {
  return New<TFBIni>(vTransaction, vTableName, vPrefix);
}

Owned<TqucSQLConnection> TFBScriptor::DoCreateConnection() { return New<TqucFBConnection>(); }

Owned<TqucSQLTransaction> TFBScriptor::DoCreateTransaction(TqucSQLConnection* vConnection) {
  // The connection makes its own transaction; the builder adds nothing.
  return vConnection->CreateTransaction();
}

Owned<TqucSQLCommand> TFBScriptor::DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind) {
  // The command kind plays no part; each command starts with empty SQL text.
  return vTransaction->CreateCommand(String());
}

void TFBScriptor::CastType(const String& vSrcType, const String& vDstType, String& vCast) {
  TzelSyncScriptor::CastType(vSrcType, vDstType, vCast);
  // The base class's cast stands except for this pair, where " = 1" makes a stored 1 true and 0
  // false.
  if (vSrcType == u"bool" && vDstType == u"boolean") vCast = u" = 1";
}

void TFBScriptor::AfterOpen(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction) {
  TzelSyncScriptor::AfterOpen(vSrc, vDst, vAction);
  // Only copies are checked: rebuild, make master and maintaining, and only when there is a
  // source.
  if (!vSrc || (vAction != eaRebuild && vAction != eaMakeMaster && vAction != eaMaintaining)) return;
  Owned<TqucSQLCommand> command = vSrc->CreateCommand(
      u"select count(*) from mon$attachments where mon$attachment_id <> current_connection and "
      u"mon$system_flag = 0");
  int64_t others = 0;
  // A query that does not execute or a count that does not read as Int64 gives 0, so the copy goes
  // on.
  if (command->Execute() && !command->Fields()->Items(0)->TryGetAsInt64(others)) others = 0;
  command->Close();
  if (others != 0) throw EzelException(Translate(msg::SFBMoreThanOneConnection));
}

bool TFBScriptor::DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                                    const String& vNewName) {
  switch (vOperation) {
    case dboCreate: {
      // A creation that fails part way (a full disk) leaves a partial file: it goes, unless the
      // file was there before (a refusal because it exists keeps what is there).
      struct stat st {};
      // lstat checks the path itself, so an existing link counts as existing and is not unlinked.
      const bool existed = ::lstat(StringToUtf8(vName).c_str(), &st) == 0;
      Owned<TqucSQLConnection> connection = CreateConnection();
      try {
        connection->CreateDatabase(vName, false);  // a refusal of the server passes on
      } catch (...) {
        if (!existed) ::unlink(StringToUtf8(vName).c_str());
        throw;
      }
      return true;
    }
    case dboRename:
      if (MoveFileNoReplace(vName, vNewName)) return true;
      // errno is read right after the failed move, before anything else can change it.
      LogFormat(msg::SFBRenameFailed, {vName, vNewName, FBErrnoText(errno)}, true);
      return false;
    case dboDrop: {
      // A file already missing (ENOENT) counts as dropped.
      const bool gone = ::unlink(StringToUtf8(vName).c_str()) == 0 || errno == ENOENT;
      if (!gone) LogFormat(msg::SFBDropFailed, {vName, FBErrnoText(errno)}, true);
      return gone;
    }
  }
  // An operation value outside the switch answers false.
  return false;
}

}  // namespace vantrel
