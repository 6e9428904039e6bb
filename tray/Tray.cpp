/*
 * Registers the data-command protocol's classes for the tray at start-up.
 */
#include "tray/Tray.h"

#include "attendance/protocol/Protocol.h"

namespace vantrel {

void RegisterTray() { RegisterProtocol(); }

}  // namespace vantrel
