// Start-up registration of the application engine: RegisterEngine() runs the framework's
// registration, then registers the engine's published classes and enumerations (grants,
// formulas, seeds, serial settings, SMS senders). Including this header adds it to the start-up chain that
// RegisterAll() runs (platform/Rtti.h).
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// RegisterFramework, then the units (grants, formulas, seeds, the serial settings and the SMS
// senders). Runs once; later calls do nothing.
void RegisterEngine();

namespace registration_detail {
inline const bool kEngineRegistered = AddRegistration(&RegisterEngine, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
