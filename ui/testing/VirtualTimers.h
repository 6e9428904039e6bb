// A virtual clock for tests: time moves only when the test advances it. While it lives it is the
// timer host (WM_TIMER), the tick count (GetTickCount64) and the clock of delayed main-thread
// calls (ForceQueue/Queue with a delay, PostMessage after a delay): Advance fires every timer and
// runs every delayed call that falls due on the way, in the order of their due times (a timer
// before a call due at the same time), each at its own time. Virtual clocks nest: an inner one
// starts at the outer one's time and, when it goes, the outer one is in use again (destroy them
// innermost first).
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/MainQueue.h"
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

  // Moves the clock forward, firing every timer and running every delayed call that falls due on
  // the way (main thread only).
  void Advance(uint32_t ms);
  // Milliseconds advanced since this clock was made.
  uint64_t Now() const { return FNow; }
  // What GetTickCount64 answers now.
  uint64_t Tick() const { return FTickBase + FNow; }

 private:
  struct Timer {
    uint32_t interval = 0;
    uint64_t due = 0;
    uint64_t order = 0;  // equal due times fire in the order the timers were set
  };
  class TClock : public TTickClock {
   public:
    explicit TClock(const TVirtualTimerHost& host) : FHost(host) {}
    ~TClock() override;
    uint64_t Now() const override { return FHost.Tick(); }

   private:
    const TVirtualTimerHost& FHost;
  };
  using TTimers = std::map<std::pair<TWinControl*, uintptr_t>, Timer>;
  TTimers::iterator NextTimer(uint64_t end);
  // When the next delayed call waiting on this clock is due (in Now's terms); UINT64_MAX: none.
  uint64_t NextCall() const;

  TTimers FTimers;
  uint64_t FNow = 0;
  uint64_t FNextOrder = 0;
  uint64_t FTickBase = 0;
  TClock FClock{*this};
  TTickClock* FPreviousClock = nullptr;
};

}  // namespace vantrel
