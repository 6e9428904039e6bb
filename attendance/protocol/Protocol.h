// Registration of the data-command protocol's classes and enumerations with the RTTI registry.
// RegisterProtocol() registers the framework's classes, then those of huxStreamData and
// huxDataCommands. Including this header adds it to the start-up chain that RegisterAll() runs.
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

void RegisterProtocol();

namespace registration_detail {
inline const bool kProtocolRegistered = AddRegistration(&RegisterProtocol, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
