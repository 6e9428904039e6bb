// FBScriptor: the database builder on Firebird databases (TFBScriptor). Databases are created
// through the server (CREATE DATABASE with the builder's login and the connection's character
// set, "UTF8"); renamed and dropped as files, which the program reaches by the same name as the
// server (a local path, or a folder both share). Scripts commit their tables before the
// catalogue rows (the maker's "commit;" and "set transaction;"): Firebird makes a new table
// usable only once it is committed.
//
// Settings of the builder's Params(): DBHost, DBPort, DBUserName, DBPassword.
//
// A rename never replaces an existing file (MoveFileNoReplace) and answers what the file system
// did; a drop of a missing file succeeds. The source of a copy is detached before its file
// moves, so no attachment of this builder holds a file that is renamed. A copy (rebuild, make
// master) of a database that another attachment has open is refused once the source is opened
// (SFBMoreThanOneConnection), before anything is copied: that attachment would go on writing
// into the file moved aside. The count comes from mon$attachments, which shows a login every
// attachment only when it is SYSDBA or the database's owner.
#pragma once

#include "database/qucFirebird.h"
#include "schema/zelSyncUtils.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SFBRenameFailed = u"Error Rename %s to %s: %s";
inline constexpr const char16_t* SFBDropFailed = u"Error Drop %s: %s";
inline constexpr const char16_t* SFBMoreThanOneConnection = u"يوجد اكثر من اتصال";
}  // namespace msg

class TFBScriptor : public TzelSyncScriptor {
 public:
  static String ClassName() { return u"TFBScriptor"; }
  static TCustomSQLMakerClass ClassSQLMakerClass();
  String Name() const override { return u"FBScriptor"; }
  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation, const String& vNewName) override;
  // " = 1" from "bool" to "boolean" (a number made a Boolean), else nothing.
  void CastType(const String& vSrcType, const String& vDstType, String& vCast) override;

 protected:
  TCustomSQLMakerClass GetSQLMakerClass() const override;
  Owned<TzelSQLRootItem> CreateRoot() override;
  Owned<TzelCustomDBIni> DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                       const String& vPrefix) override;
  Owned<TqucSQLConnection> DoCreateConnection() override;
  Owned<TqucSQLTransaction> DoCreateTransaction(TqucSQLConnection* vConnection) override;
  Owned<TqucSQLCommand> DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind vKind) override;
  // A copy's source that another attachment has open raises SFBMoreThanOneConnection (translated).
  void AfterOpen(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction) override;
  // The source of a copy ends (committed) and detaches before the renames.
  bool SourceWritten(const String& /*vSource*/) override { return true; }
};

}  // namespace vantrel
