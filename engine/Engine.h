// Registration of the application engine's published classes and enumerations with the RTTI
// registry. RegisterEngine() registers the framework's classes and then those of the engine
// units. Including this header adds RegisterEngine to the start-up chain that RegisterAll() runs
// (see platform/Rtti.h).
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// RegisterFramework, then the units: zelSMS (the serial settings and the SMS senders).
void RegisterEngine();

namespace registration_detail {
inline const bool kEngineRegistered = AddRegistration(&RegisterEngine, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
