#include "schema/Schema.h"

#include "database/Database.h"
#include "schema/SQLiteScriptor.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {

void RegisterSchema() {
  RegisterDatabase();
  RegisterzelSQLClasses();
  Scriptors().Add(ScriptorClassOf<TSQLiteScriptor>());  // and its SQL maker
}

}  // namespace vantrel
