#include "ui/Timers.h"

#include <algorithm>
#include <vector>

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {
// UI thread only.
std::vector<TTimerHost*>& Hosts() {
  static std::vector<TTimerHost*> hosts;
  return hosts;
}
TTimerHost* gInstalled = nullptr;
}  // namespace

TTimerHost::TTimerHost() { Hosts().push_back(this); }

TTimerHost::~TTimerHost() {
  auto& hosts = Hosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
  if (gInstalled == this) gInstalled = nullptr;
}

void TTimerHost::ForgetControl(TWinControl& control) {
  const std::vector<TTimerHost*> hosts = Hosts();
  for (TTimerHost* host : hosts) host->KillTimers(control);
}

TTimerHost& TimerHost() { return gInstalled ? *gInstalled : WidgetSet().DefaultTimerHost(); }

void SetTimerHost(TTimerHost* host) { gInstalled = host; }

}  // namespace vantrel
