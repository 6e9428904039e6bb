// SQLiteScriptor: the database builder on SQLite files (TSQLiteScriptor). Files are created,
// moved aside and deleted by DatabaseOperation:
//   dboCreate  an existing file is moved to <name><16 hex digits of the Unix time>, then an
//              empty database is opened (and so created) under the name; a folder or anything
//              else that is no regular file under the name is refused ("Error Create <name>:
//              Is a directory" / "...: not a regular file") and left in place
//   dboRename  the file is moved; an existing target is never replaced (renameat2 with
//              RENAME_NOREPLACE, or link and unlink where the file system lacks it)
//   dboDrop    the file is deleted; true when it is gone (also when there was none)
// Each answers what the file system did. Connections open existing files only: a missing file
// is never created by a check or by reading a source.
#pragma once

#include "database/qucSQLite.h"
#include "schema/zelSyncUtils.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SSQLiteRenameFailed = u"Error Rename %s to %s: %s";
inline constexpr const char16_t* SSQLiteDropFailed = u"Error Drop %s: %s";
inline constexpr const char16_t* SSQLiteNotAFile = u"not a regular file";
inline constexpr const char16_t* SSQLiteAttributesFailed = u"Error Attributes %s from %s: %s";
}  // namespace msg

class TSQLiteScriptor : public TzelSyncScriptor {
 public:
  static String ClassName() { return u"TSQLiteScriptor"; }
  static TCustomSQLMakerClass ClassSQLMakerClass();
  String Name() const override { return u"SQLiteScriptor"; }
  // Milliseconds the builder's connections wait for another connection's lock (the source's
  // write lock at the start of a copy among them) before they fail; 5 s by default.
  int32_t BusyTimeout() const { return FBusyTimeout; }
  void SetBusyTimeout(int32_t value) { FBusyTimeout = value; }

 protected:
  TCustomSQLMakerClass GetSQLMakerClass() const override;
  Owned<TzelCustomDBIni> DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                       const String& vPrefix) override;
  Owned<TqucSQLConnection> DoCreateConnection() override;
  Owned<TqucSQLTransaction> DoCreateTransaction(TqucSQLConnection* vConnection) override;
  Owned<TqucSQLCommand> DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind vKind) override;
  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation, const String& vNewName) override;
  // The target's foreign keys are checked at its COMMIT (defer_foreign_keys).
  void AfterOpen(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction) override;
  // The new file gets the old one's owner, group and mode.
  bool CopyFileAttributes(const String& vSource, const String& vTarget) override;
  // SQLITE_BUSY or SQLITE_LOCKED (any extended code of them).
  bool IsLockConflict(const Exception& vError) const override;
  // The source's rollback journal exists.
  bool SourceWritten(const String& vSource) override;
  String SourceIdentity(const String& vSource) override;
  String ResolveDatabaseName(const String& vName) override;
  // The table's AUTOINCREMENT high-water mark (sqlite_sequence), so deleted IDs stay used.
  void PumpTableState(TPumpData& vData) override;
  // 64 rows per INSERT, fewer for a table so wide that 64 rows would pass 999 parameters (the
  // default of SQLite before 3.32 and the smallest any build has; Debian's allows 250000).
  int32_t PumpBatchRows(const TPumpData& vData) const override;

 private:
  int32_t FBusyTimeout = qucDefaultBusyTimeout;
  // The value exactly as SQLite stored it: its storage class and bytes (64-bit integers, reals
  // without date conversion, '' and zero-length BLOBs as such, text bytes that are not valid
  // UTF-8 unchanged).
  void DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                     TqucParam* vParam) override;
};

// Moves a file without ever replacing an existing target; false (errno set) when it did not move.
bool MoveFileNoReplace(const String& from, const String& to);

}  // namespace vantrel
