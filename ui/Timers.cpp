#include "ui/Timers.h"

#include <algorithm>
#include <vector>

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {
// UI thread only.
std::vector<TTimerHost*>& Hosts() {
  static auto& hosts = *new std::vector<TTimerHost*>();  // leaked on purpose: no exit-time destructor
  return hosts;
}
// Installed hosts, the one in use last.
std::vector<TTimerHost*>& Installed() {
  static auto& installed = *new std::vector<TTimerHost*>();  // leaked on purpose: no exit-time destructor
  return installed;
}
}  // namespace

TTimerHost::TTimerHost() { Hosts().push_back(this); }

TTimerHost::~TTimerHost() {
  auto& hosts = Hosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
  RemoveTimerHost(this);
}

void TTimerHost::ForgetControl(TWinControl& control) {
  const std::vector<TTimerHost*> hosts = Hosts();
  for (TTimerHost* host : hosts) host->KillTimers(control);
}

TTimerHost& TimerHost() { return Installed().empty() ? WidgetSet().DefaultTimerHost() : *Installed().back(); }

void InstallTimerHost(TTimerHost* host) {
  RemoveTimerHost(host);
  if (host) Installed().push_back(host);
}

void RemoveTimerHost(TTimerHost* host) {
  auto& installed = Installed();
  installed.erase(std::remove(installed.begin(), installed.end(), host), installed.end());
}

}  // namespace vantrel
