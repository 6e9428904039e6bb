// A timer host on a virtual clock: timers fire only when the test advances the clock, in the
// order they fall due, each WM_TIMER at its own due time. Installed as the timer host while it
// lives.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "ui/Timers.h"

namespace vantrel {

class TVirtualTimerHost : public TTimerHost {
 public:
  TVirtualTimerHost();
  ~TVirtualTimerHost() override;

  void SetTimer(TWinControl& control, uintptr_t id, uint32_t intervalMs) override;
  bool KillTimer(TWinControl& control, uintptr_t id) override;
  void KillTimers(TWinControl& control) override;
  bool HasTimer(TWinControl& control, uintptr_t id) override;

  // Moves the clock forward, firing every timer that falls due on the way.
  void Advance(uint32_t ms);
  uint64_t Now() const { return FNow; }

 private:
  struct Timer {
    uint32_t interval = 0;
    uint64_t due = 0;
    uint64_t order = 0;   // equal due times fire in the order the timers were set
  };
  std::map<std::pair<TWinControl*, uintptr_t>, Timer> FTimers;
  uint64_t FNow = 0;
  uint64_t FNextOrder = 0;
};

}  // namespace vantrel
