#include "schema/Schema.h"

#include "database/Database.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {

void RegisterSchema() {
  RegisterDatabase();
  RegisterzelSQLClasses();
}

}  // namespace vantrel
