/*
 * Registers the base library's classes first, then each framework unit in a fixed order, ending
 * with the Hijri calendar joining the date systems.
 */
#include "framework/Framework.h"

#include "base/Registration.h"
#include "framework/HejriUtils.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_csv.h"
#include "framework/zelClasses_logger.h"
#include "framework/zelFilers.h"
#include "framework/zelJson.h"
#include "framework/zelKRN.h"

namespace vantrel {

void RegisterFramework() {
  RegisterBase();
  RegisterzelClasses();
  RegisterzelLogger();
  RegisterzelCSV();
  RegisterzelFilers();
  RegisterzelKRN();
  RegisterzelJson();
  RegisterHejriUtils();
}

}  // namespace vantrel
