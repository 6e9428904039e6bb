/*
 * Registers the schema layer with the RTTI registry: the database library first, then this unit's
 * item classes and filters, then three scriptor classes added to Scriptors().
 */
#include "schema/Schema.h"

#include "database/Database.h"
#include "schema/FBScriptor.h"
#include "schema/PGScriptor.h"
#include "schema/SQLiteScriptor.h"
#include "schema/zelSQLClasses.h"
#include "schema/zelSQLFilters.h"

namespace vantrel {

void RegisterSchema() {
  RegisterDatabase();
  RegisterzelSQLClasses();
  RegisterzelSQLFilters();
  Scriptors().Add(ScriptorClassOf<TSQLiteScriptor>());  // and its SQL maker
  Scriptors().Add(ScriptorClassOf<TPGScriptor>());
  Scriptors().Add(ScriptorClassOf<TFBScriptor>());
}

}  // namespace vantrel
