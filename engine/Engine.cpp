#include "engine/Engine.h"

#include <mutex>

#include "engine/zelFormulas.h"
#include "engine/zelMidware.h"
#include "engine/zelSMS.h"
#include "engine/zelSeeds.h"
#include "framework/Framework.h"

namespace vantrel {

void RegisterEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramework();
    RegisterzelMidware();
    RegisterzelFormulas();
    RegisterzelSeeds();
    RegisterzelSMS();
  });
}

}  // namespace vantrel
