/*
 * Registers the platform's classes first, then quTypes, then quFields.
 */
#include "base/Registration.h"

#include "base/quFields.h"
#include "base/quTypes.h"

namespace vantrel {

void RegisterBase() {
  RegisterPlatform();
  RegisterquTypes();
  RegisterquFields();
}

}  // namespace vantrel
