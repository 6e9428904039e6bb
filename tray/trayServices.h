// The service's state as the tray asks it: the state numbers the tray works with, over the
// systemd unit's state (tray/UnitStates.h). The unit is the service name + ".service".
//
// Threads: any thread; each call asks the service manager anew (2 s at most). Errors: none
// raised; every failure is state 0.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace vantrel {

inline constexpr const char16_t* STrayServiceName = u"VantrelService";

// The state numbers: 0 when there is no such service or it could not be asked.
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;

// The state of `serviceName` on this machine: running 4, starting 2, stopping 3, stopped 1, none
// 0. A machine name that is not empty gives 0 (only the local service manager is asked).
uint32_t GetServiceState(const String& machineName, const String& serviceName);
// GetServiceState is 4; starting, stopping or absent is not running.
bool IsServiceRunning(const String& machineName, const String& serviceName);
bool IsLocalServiceRunning(const String& serviceName);

}  // namespace vantrel
