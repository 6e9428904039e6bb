// qucSQLiteMeta: the SQLite enumerator of database objects, over sqlite_master and the PRAGMA
// table-valued functions pragma_table_info, pragma_index_list and pragma_index_info.
//
// Names are bound as parameters, never pasted into a query: a table "O'Brien" or "a;b" is an
// ordinary name. With ekSort the sqlite_master queries order by name; the PRAGMA enumerations
// (indices of a table, fields) sort the items they added by name (ordinal) in memory.
// Registered in the engine registry under "SQLite" (RegisterDatabase).
#pragma once

#include "database/qucMeta.h"

namespace vantrel {

class TqucSQLiteMeta : public TqucSQLMeta {
 public:
  ~TqucSQLiteMeta() override;

  // The names (without folder) of the files "*.sqlite" in the folder ServerInfo().Host.
  void EnumDatabases(TqucMetaItems& meta, TmetaEnumOptions options) override;
  // Type=Table items, no attributes (SQLName is not used).
  void EnumTables(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  void EnumViews(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumProcedures(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumSequences(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumFunctions(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumExceptions(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumDomains(TqucMetaItems& meta, TmetaEnumOptions options) override;
  void EnumConstraints(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  // The triggers of the table SQLName, or all without one.
  void EnumTriggers(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  // All indices without a table; with one its indices and their attribute "unique".
  void EnumIndices(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  // One item per column: attributes type, nullable, primary, dflt_value, cid.
  void EnumFields(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  void GetTriggerSource(TStrings& strings, const String& sqlName, TmetaEnumOptions options) override;
  // The index's first column only: the items "Name", "Field", "CID" and "Sequence NO".
  void GetIndexInfo(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) override;
  String GetNewFieldSQL(const String& tableName) override;
};

}  // namespace vantrel
