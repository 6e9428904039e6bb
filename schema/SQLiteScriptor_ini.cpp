#include "schema/SQLiteScriptor_ini.h"

#include "database/zelSQL.h"

namespace vantrel {

String TSQLiteIni::QuoteName(const String& name) { return QuoteEngineDBName(name, SQLiteSQLEngine()); }

bool TSQLiteIni::TableExists(const String& name) {
  // No table has an empty name (and an empty parameter reaches SQLite as null: every table).
  if (name.empty()) return false;
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select name from pragma_table_list(?Name)");
  command->Add(u"where type = 'table'");
  command->GetParam(u"Name")->SetAsString(name);
  return command->Execute();
}

}  // namespace vantrel
