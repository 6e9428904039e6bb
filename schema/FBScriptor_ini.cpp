#include "schema/FBScriptor_ini.h"

#include "database/zelSQL.h"

namespace vantrel {

String TFBIni::QuoteName(const String& name) { return FirebirdSQLEngine(true).StrictDBName(name); }

// rdb$relation_name is a blank-padded CHAR: the server ignores the trailing blanks when it compares.
// The parameter is a long text of its own (as the column's type it would be cut to the column's
// length, and a longer name could match the table named by its first characters).
bool TFBIni::TableExists(const String& name) {
  if (name.empty()) return false;
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(u"select 1 from rdb$relations");
  command->Add(u"where rdb$relation_name = cast(?Name as varchar(1024)) ");
  command->GetParam(u"Name")->SetAsString(name);
  return command->Execute();
}

}  // namespace vantrel
