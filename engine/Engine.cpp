#include "engine/Engine.h"

#include "engine/zelSMS.h"
#include "framework/Framework.h"

namespace vantrel {

void RegisterEngine() {
  RegisterFramework();
  RegisterzelSMS();
}

}  // namespace vantrel
