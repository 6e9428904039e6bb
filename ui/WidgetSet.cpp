#include "ui/WidgetSet.h"

#include <atomic>

#include "platform/Exceptions.h"

namespace vantrel {

namespace {
std::atomic<TWidgetSet*> gWidgetSet{nullptr};
}  // namespace

void SetWidgetSet(TWidgetSet* widgetSet) { gWidgetSet = widgetSet; }

TWidgetSet* CurrentWidgetSet() { return gWidgetSet; }

TWidgetSet& WidgetSet() {
  TWidgetSet* ws = gWidgetSet;
  if (!ws) throw EInvalidOperation(u"No window toolkit is running");
  return *ws;
}

}  // namespace vantrel
