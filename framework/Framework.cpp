#include "framework/Framework.h"

#include "framework/zelClasses.h"
#include "framework/zelFilers.h"
#include "framework/zelKRN.h"

namespace vantrel {

void RegisterFramework() {
  RegisterzelClasses();
  RegisterzelLogger();
  RegisterzelFilers();
  RegisterzelKRN();
}

}  // namespace vantrel
