/*
 * Counts beeps through a process-wide observer. The constructor zeroes the atomics and installs
 * CountBeep, the destructor uninstalls it, and the accessors read the atomics.
 */
#include "ui/testing/Beeps.h"

#include <atomic>

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {
std::atomic<int32_t> gBeeps{0};
std::atomic<uint32_t> gLastBeepType{0};

void CountBeep(uint32_t type) {
  ++gBeeps;
  gLastBeepType = type;
}
}  // namespace

TBeepCounter::TBeepCounter() {
  gBeeps = 0;
  gLastBeepType = 0;
  SetBeepObserver(&CountBeep);
}

TBeepCounter::~TBeepCounter() { SetBeepObserver(nullptr); }

int32_t TBeepCounter::Count() const { return gBeeps; }

uint32_t TBeepCounter::LastType() const { return gLastBeepType; }

}  // namespace vantrel
