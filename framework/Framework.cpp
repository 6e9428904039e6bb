#include "framework/Framework.h"

#include "framework/zelClasses.h"

namespace vantrel {

void RegisterFramework() { RegisterzelClasses(); }

}  // namespace vantrel
