// Registration of the object framework's published classes and enumerations with the RTTI
// registry. Programs and tests call RegisterFramework() once at start-up, before threads use the
// registry; calling it again does nothing new.
#pragma once

namespace vantrel {

// The units in order: zelClasses (objects, then the logger's enumerations).
void RegisterFramework();

}  // namespace vantrel
