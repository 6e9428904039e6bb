#include "ui/testing/VirtualTimers.h"

#include "ui/Controls.h"

namespace vantrel {

TVirtualTimerHost::TVirtualTimerHost() { SetTimerHost(this); }

TVirtualTimerHost::~TVirtualTimerHost() { SetTimerHost(nullptr); }

void TVirtualTimerHost::SetTimer(TWinControl& control, uintptr_t id, uint32_t intervalMs) {
  Timer& t = FTimers[std::make_pair(&control, id)];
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

void TVirtualTimerHost::Advance(uint32_t ms) {
  const uint64_t end = FNow + ms;
  for (;;) {
    // The earliest timer due by the end; handlers may set and kill timers meanwhile.
    auto next = FTimers.end();
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it) {
      if (it->second.due > end) continue;
      if (next == FTimers.end() || it->second.due < next->second.due ||
          (it->second.due == next->second.due && it->second.order < next->second.order))
        next = it;
    }
    if (next == FTimers.end()) break;
    FNow = next->second.due;
    next->second.due += next->second.interval;
    next->second.order = FNextOrder++;
    TWinControl* control = next->first.first;
    const uintptr_t id = next->first.second;
    control->Perform(WM_TIMER, id, 0);
  }
  FNow = end;
}

}  // namespace vantrel
