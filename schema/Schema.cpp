#include "schema/Schema.h"

#include "framework/Framework.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {

void RegisterSchema() {
  RegisterFramework();
  RegisterzelSQLClasses();
}

}  // namespace vantrel
