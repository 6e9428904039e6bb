// Planted offenders for the static-object check's own test: compiled by that test only.
#include <cstdlib>
#include <string>

#include "base/Registration.h"  // allowed: a registration header

namespace {

int gPlantedSeed = std::rand();  // planted: constructor

std::string gPlantedName = "global";  // planted: destructor

size_t PlantedCount() {
  static std::string counted("x");  // planted: function static
  return counted.size();
}

}  // namespace

size_t PlantedUse() { return PlantedCount() + gPlantedName.size() + static_cast<size_t>(gPlantedSeed); }
