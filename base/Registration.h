// The base library's registration with the class registry: RegisterBase() registers the platform's
// classes and then those of the base units in dependency order. Including this header adds
// RegisterBase to the start-up chain that RegisterAll() runs (see platform/Rtti.h), so a program
// or test executable that includes it gets the base library's classes registered before the
// registry freezes.
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// RegisterPlatform, then the units: quTypes (TquDataType), quFields (TquCustomField, TquField).
void RegisterBase();

namespace registration_detail {
inline const bool kBaseRegistered = AddRegistration(&RegisterBase, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
