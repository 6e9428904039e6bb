/*
 * Implements the virtual clock. The constructor makes FClock the tick clock, remembering the
 * previous one, and installs this object as timer host. Timers live in a map keyed by control and
 * id, each with an interval, a due time and a sequence number. Advance repeatedly picks the
 * earliest timer or delayed main-queue call due by the end and moves FNow to its time.
 */
#include "ui/testing/VirtualTimers.h"

#include "platform/Threads.h"
#include "ui/Controls.h"

namespace vantrel {

TVirtualTimerHost::TVirtualTimerHost() {
  FTickBase = GetTickCount64();  // the outer virtual clock's time when there is one
  FPreviousClock = CurrentTickClock();
  SetTickClock(&FClock);
  InstallTimerHost(this);
}

TVirtualTimerHost::~TVirtualTimerHost() {
  RemoveTimerHost(this);
  if (CurrentTickClock() == &FClock) SetTickClock(FPreviousClock);
}

void TVirtualTimerHost::SetTimer(TWinControl& control, uintptr_t id, uint32_t intervalMs) {
  Timer& t = FTimers[std::make_pair(&control, id)];
  // Setting the same key again restarts it. An interval of 0 becomes 1 ms, so Advance always moves
  // forward; at FNow=100, an interval of 50 is due at 150.
  t.interval = intervalMs == 0 ? 1 : intervalMs;
  t.due = FNow + t.interval;
  t.order = FNextOrder++;
}

bool TVirtualTimerHost::KillTimer(TWinControl& control, uintptr_t id) {
  return FTimers.erase(std::make_pair(&control, id)) != 0;
}

void TVirtualTimerHost::KillTimers(TWinControl& control) {
  for (auto it = FTimers.begin(); it != FTimers.end();) {
    if (it->first.first == &control)
      it = FTimers.erase(it);
    else
      ++it;
  }
}

bool TVirtualTimerHost::HasTimer(TWinControl& control, uintptr_t id) {
  return FTimers.count(std::make_pair(&control, id)) != 0;
}

TVirtualTimerHost::TTimers::iterator TVirtualTimerHost::NextTimer(uint64_t end) {
  auto next = FTimers.end();
  for (auto it = FTimers.begin(); it != FTimers.end(); ++it) {
    if (it->second.due > end) continue;
    // Ties on due time go to the lower order.
    if (next == FTimers.end() || it->second.due < next->second.due ||
        (it->second.due == next->second.due && it->second.order < next->second.order))
      next = it;
  }
  return next;
}

uint64_t TVirtualTimerHost::NextCall() const {
  if (CurrentTickClock() != &FClock) return UINT64_MAX;  // an inner clock is in use
  const uint64_t tick = MainQueueNextClockDue();
  if (tick == UINT64_MAX) return UINT64_MAX;
  // Converts an absolute tick to Now's terms; an overdue call runs at the present time.
  return tick <= Tick() ? FNow : tick - FTickBase;
}

void TVirtualTimerHost::Advance(uint32_t ms) {
  const uint64_t end = FNow + ms;
  for (;;) {
    // The earliest timer or delayed call due by the end; handlers may set and kill timers and
    // queue calls meanwhile.
    auto timer = NextTimer(end);
    const uint64_t call = NextCall();
    // The <= lets a timer win a tie with a call. The timer is rescheduled and its key copied
    // before Perform, because the handler may kill it and invalidate the iterator.
    if (timer != FTimers.end() && timer->second.due <= call) {
      FNow = timer->second.due;
      timer->second.due += timer->second.interval;
      timer->second.order = FNextOrder++;
      TWinControl* control = timer->first.first;
      const uintptr_t id = timer->first.second;
      control->Perform(WM_TIMER, id, 0);
      continue;
    }
    if (call > end) break;
    FNow = call;
    if (!CheckSynchronize(0)) break;  // nothing ran (never expected): no spinning
  }
  // The clock ends exactly at end even when nothing fell due.
  FNow = end;
}

TVirtualTimerHost::TClock::~TClock() = default;

}  // namespace vantrel
