// Window timers by identifier: SetTimer(control, id, interval) sends WM_TIMER with WParam = id to
// the control every interval until KillTimer. Setting a timer that runs restarts it with the
// new interval. The host is the toolkit's (real time) unless a test installs its own (a virtual
// clock, ui/testing); installed hosts nest.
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

// The host in use: the one installed last that is still installed, else the toolkit's.
TTimerHost& TimerHost();
// Installs `host` over the one in use; hosts nest: removing it (any time, also out of order)
// puts the one installed before it back in use. A host is removed when it is destroyed.
void InstallTimerHost(TTimerHost* host);
void RemoveTimerHost(TTimerHost* host);

}  // namespace vantrel
