// PGScriptor: the database builder on a PostgreSQL server (TPGScriptor). Databases are created,
// renamed and dropped through the server's maintenance database; a rebuild or a make-master of
// a database that any session has open is refused before anything is done
// (DoCloseDBConnections ends those sessions). A copy carries the large objects over with their
// OIDs, then the tables (each table's own rows: "select ... from only").
//
// Settings of the builder's Params(): DBHost, DBPort, DBUserName, DBPassword, and "SyncRole", the
// role whose members may keep their changes out of the change log with the session variable
// "Syncing" (empty: the login that built the database).
#pragma once

#include "database/zelPostgre.h"
#include "schema/zelSyncUtils.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SPGMoreThanOneConnection = u"يوجد اكثر من اتصال";
// A database operation the server refused: the name(s) and the server's message.
inline constexpr const char16_t* SPGCreateFailed = u"Error Create %s: %s";
inline constexpr const char16_t* SPGRenameFailed = u"Error Rename %s to %s: %s";
inline constexpr const char16_t* SPGDropFailed = u"Error Drop %s: %s";
}  // namespace msg

class TPGScriptor : public TzelSyncScriptor {
 public:
  static String ClassName() { return u"TPGScriptor"; }
  static TCustomSQLMakerClass ClassSQLMakerClass();
  String Name() const override { return u"PGScriptor"; }
  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation, const String& vNewName) override;

 protected:
  TCustomSQLMakerClass GetSQLMakerClass() const override;
  Owned<TzelSQLRootItem> CreateRoot() override;
  String SelectSQL(const String& vTable, const String& vFields) override;
  Owned<TzelCustomDBIni> DoCreateDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                       const String& vPrefix) override;
  Owned<TqucSQLConnection> DoCreateConnection() override;
  Owned<TqucSQLTransaction> DoCreateTransaction(TqucSQLConnection* vConnection) override;
  Owned<TqucSQLCommand> DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind vKind) override;
  // An empty text is copied as an empty text (the PostgreSQL parameters would bind it as null).
  void DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                     TqucParam* vParam) override;
  void BeforePump(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction,
                  TDatabaseMode vMode) override;
  void BeforeExecute(const String& vDatabaseName, const String& vTemplateName, TExecuteAction vAction,
                     const String& vSrcCharacterSet) override;
  void DoCloseDBConnections(const String& vDatabaseName) override;
  // The server renames no database that a session has open: the source's session ends (its
  // transaction committed) before the renames.
  bool SourceWritten(const String& /*vSource*/) override { return true; }

 private:
  void CopyLargeObjects(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst);
};

}  // namespace vantrel
