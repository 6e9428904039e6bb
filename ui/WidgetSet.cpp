/*
 * Holds the installed toolkit and beep observer in atomics and gives the defaults of TWidgetSet's
 * optional features. Each free function reads gWidgetSet once into a local, so one call uses one
 * toolkit even if SetWidgetSet runs meanwhile. Without a toolkit, MessageBeep only calls the
 * observer, AddPrivateFontFile answers false and WidgetSet() throws. The base peer factories,
 * Printing, TrackPopupMenu and ExecuteDialog answer nullptr or false.
 */
#include "ui/WidgetSet.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "ui/Dialogs.h"
#include "ui/Edits.h"
#include "ui/Menus.h"
#include "ui/Printers.h"
#include "ui/ScrollBars.h"
#include "ui/TrayIcon.h"

namespace vantrel {

namespace {
std::atomic<TWidgetSet*> gWidgetSet{nullptr};
std::atomic<TBeepObserver> gBeepObserver{nullptr};
}  // namespace

void MessageBeep(uint32_t type) {
  if (TBeepObserver observer = gBeepObserver) observer(type);
  if (TWidgetSet* ws = gWidgetSet) ws->Beep();
}

void SetBeepObserver(TBeepObserver observer) { gBeepObserver = observer; }

bool AddPrivateFontFile(const String& fileName) {
  TWidgetSet* ws = gWidgetSet;
  return ws && ws->AddFontFile(fileName);
}

TPrintSystem* TWidgetSet::Printing() { return nullptr; }

std::unique_ptr<TTrayIconPeer> TWidgetSet::CreateTrayIconPeer(TTrayIcon&) { return nullptr; }
std::unique_ptr<TEditorPeer> TWidgetSet::CreateEditorPeer(TCustomEdit&, const TCreateParams&) {
  return nullptr;
}

std::unique_ptr<TScrollBarPeer> TWidgetSet::CreateScrollBarPeer(TWinControl&, int32_t) { return nullptr; }

TMenuItem* TWidgetSet::TrackPopupMenu(TMenuItem&, TPoint, int32_t, bool) { return nullptr; }

bool TWidgetSet::ExecuteDialog(TCommonDialog&) { return false; }

void SetWidgetSet(TWidgetSet* widgetSet) { gWidgetSet = widgetSet; }

TWidgetSet* CurrentWidgetSet() { return gWidgetSet; }

TWidgetSet& WidgetSet() {
  TWidgetSet* ws = gWidgetSet;
  if (!ws) throw EInvalidOperation(u"No window toolkit is running");
  return *ws;
}

}  // namespace vantrel
