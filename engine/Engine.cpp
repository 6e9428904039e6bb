/*
 * Runs the engine's start-up registration exactly once: the framework first, then each engine unit
 * in a fixed order. A function-local once_flag makes repeated or concurrent calls return without
 * registering again.
 */
#include "engine/Engine.h"

#include <mutex>

#include "engine/zelEngines_defaults.h"
#include "engine/zelEngines_favorites.h"
#include "engine/zelEngines_options.h"
#include "engine/zelEngines_recent.h"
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
    RegisterzelDefaults();
    RegisterzelRecent();
    RegisterzelFavorites();
    RegisterzelOptions();
  });
}

}  // namespace vantrel
