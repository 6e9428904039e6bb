// The state of a systemd unit, asked of the service manager over D-Bus on the system bus: the
// manager's LoadUnit (org.freedesktop.systemd1.Manager) gives the unit's object, whose properties
// LoadState, ActiveState and SubState (org.freedesktop.systemd1.Unit) are read one after another.
// The calls go through libsystemd's sd-bus, loaded at run time (tray/sdBus.h).
//
// Time: the whole exchange (connecting, authenticating, the four calls) has one time-out, 2 s by
// default; a bus or manager that does not answer within it counts as no answer.
// Errors: none raised. No library, no bus, no answer, an error reply or a unit the manager does
// not know all give usNone.
// Threads: each call makes its own bus connection and frees it; any thread may call.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace vantrel {

inline constexpr int32_t UnitStateTimeoutMs = 2000;

// What a caller needs to know of a unit: whether its service runs.
enum TUnitServiceState { usNone, usStopped, usStarting, usStopping, usRunning };

// The unit's three state texts as the manager gives them ("loaded", "active", "running").
struct TUnitStateTexts {
  String LoadState;
  String ActiveState;
  String SubState;
};

// The unit's state texts; false (texts unchanged) when they could not be read within the time-out.
bool TryReadUnitState(const String& unitName, TUnitStateTexts& texts, int32_t timeoutMs = UnitStateTimeoutMs);

// By ActiveState: "active" and "reloading" running, "activating" starting, "deactivating"
// stopping, "inactive" and "failed" stopped, and usNone for any other text; a unit whose
// LoadState is "not-found" and that is not running, starting or stopping is usNone (not there).
TUnitServiceState UnitServiceState(const TUnitStateTexts& texts);

// TryReadUnitState and UnitServiceState; usNone when the texts could not be read.
TUnitServiceState GetUnitServiceState(const String& unitName, int32_t timeoutMs = UnitStateTimeoutMs);

}  // namespace vantrel
