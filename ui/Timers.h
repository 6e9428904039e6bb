// Window timers by identifier: SetTimer(control, id, interval) sends WM_TIMER with WParam = id to
// the control every interval until KillTimer. Setting a timer that runs restarts it with the
// new interval. The host is the toolkit's (real time) unless a test installs its own (a virtual
// clock, ui/testing).
#pragma once

#include <cstdint>

namespace vantrel {

class TWinControl;

class TTimerHost {
 public:
  TTimerHost();
  virtual ~TTimerHost();
  TTimerHost(const TTimerHost&) = delete;
  TTimerHost& operator=(const TTimerHost&) = delete;

  virtual void SetTimer(TWinControl& control, uintptr_t id, uint32_t intervalMs) = 0;
  // False when no such timer runs.
  virtual bool KillTimer(TWinControl& control, uintptr_t id) = 0;
  virtual void KillTimers(TWinControl& control) = 0;
  virtual bool HasTimer(TWinControl& control, uintptr_t id) = 0;

  // Every live host forgets the control (called when a control is destroyed).
  static void ForgetControl(TWinControl& control);
};

// The host in use: the one installed by SetTimerHost, else the toolkit's.
TTimerHost& TimerHost();
// Installs `host` (nullptr: back to the toolkit's).
void SetTimerHost(TTimerHost* host);

}  // namespace vantrel
