/*
 * Maps the systemd unit state of a local service onto the tray's service state numbers. A machine
 * name that is not empty, an empty service name or an unknown unit gives 0.
 */
#include "tray/trayServices.h"

#include "tray/UnitStates.h"

namespace vantrel {

uint32_t GetServiceState(const String& machineName, const String& serviceName) {
  if (!machineName.empty() || serviceName.empty()) return 0;
  // The unit asked is the service name plus ".service", so "VantrelService" asks for
  // "VantrelService.service".
  switch (GetUnitServiceState(serviceName + u".service")) {
    case usRunning: return SERVICE_RUNNING;
    case usStarting: return SERVICE_START_PENDING;
    case usStopping: return SERVICE_STOP_PENDING;
    case usStopped: return SERVICE_STOPPED;
    case usNone: break;
  }
  return 0;
}

bool IsServiceRunning(const String& machineName, const String& serviceName) {
  return GetServiceState(machineName, serviceName) == SERVICE_RUNNING;
}

bool IsLocalServiceRunning(const String& serviceName) { return IsServiceRunning(String(), serviceName); }

}  // namespace vantrel
