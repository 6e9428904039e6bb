// Registration of what the tray's libraries register with the RTTI registry: the data-command
// protocol's classes (the reply's headers are read from KRN text). RegisterTray() registers them;
// including this header adds it to the start-up chain that RegisterAll() runs.
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

void RegisterTray();

namespace registration_detail {
inline const bool kTrayRegistered = AddRegistration(&RegisterTray, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
