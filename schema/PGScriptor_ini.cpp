/*
 * Gives the builder's settings table PostgreSQL quoting and a lookup in information_schema that
 * ignores letter case.
 */
#include "schema/PGScriptor_ini.h"

#include "database/zelSQL.h"

namespace vantrel {

String TPGIni::QuoteName(const String& name) { return PostgreSQLEngine(true).StrictDBName(name); }

bool TPGIni::TableExists(const String& name) {
  if (name.empty()) return false;
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select table_name from information_schema.tables");
  // lower() on both sides matches "Settings", "settings" and "SETTINGS" alike; any schema counts.
  command->Add(u"where lower(table_name) = lower(?Name) ");
  command->GetParam(u"Name")->SetAsString(name);
  return command->Execute();
}

}  // namespace vantrel
