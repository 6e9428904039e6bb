#include "ui/WidgetSet.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "ui/Printers.h"
#include "ui/TrayIcon.h"

namespace vantrel {

namespace {
std::atomic<TWidgetSet*> gWidgetSet{nullptr};
}  // namespace

TPrintSystem* TWidgetSet::Printing() { return nullptr; }

std::unique_ptr<TTrayIconPeer> TWidgetSet::CreateTrayIconPeer(TTrayIcon&) { return nullptr; }

void SetWidgetSet(TWidgetSet* widgetSet) { gWidgetSet = widgetSet; }

TWidgetSet* CurrentWidgetSet() { return gWidgetSet; }

TWidgetSet& WidgetSet() {
  TWidgetSet* ws = gWidgetSet;
  if (!ws) throw EInvalidOperation(u"No window toolkit is running");
  return *ws;
}

}  // namespace vantrel
