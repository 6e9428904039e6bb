// Registration of the object framework's published classes and enumerations with the RTTI
// registry. RegisterFramework() registers the base library's classes and then those of the
// framework units in dependency order. Including this header adds RegisterFramework to the
// start-up chain that RegisterAll() runs (see platform/Rtti.h), so a program or test executable
// that includes it gets the framework's classes registered before the registry freezes.
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// RegisterBase, then the units in order: zelClasses (objects, the logger's enumerations),
// zelClasses_csv (the paint column), zelFilers (string lists and their filer), zelKRN (profiles,
// item lists, their filers); then the start-up of HejriUtils (the Hijri calendar joins the date
// systems as the corresponding one).
void RegisterFramework();

namespace registration_detail {
inline const bool kFrameworkRegistered = AddRegistration(&RegisterFramework, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
