/*
 * Builds the tray program's main form once construction has finished. It creates the log list, the
 * tray menu and the icon, and only then the poll thread, whose events call the form's pop-up
 * methods on the UI thread. Teardown runs in the reverse order: the thread stops before the icon
 * is hidden and the base form frees its components.
 */
#include "tray/forms/trayMainForm.h"

#include <cstdlib>

#include "tray/forms/zelNotificationForm.h"
#include "tray/zelNotifications.h"
#include "ui/Forms.h"

namespace vantrel {

namespace {

// The menu's items take ownership of the new item, so the pointer answered is only a view.
TMenuItem* AddTrayMenuItem(TPopupMenu& menu, const String& caption, TNotifyEvent onClick) {
  auto item = New<TMenuItem>();
  item->SetCaption(caption);
  item->OnClick = std::move(onClick);
  return menu.Items().Add(std::move(item));
}

}  // namespace

void TrayIconImage(TBitmap& image) {
  constexpr uint32_t kFrame = 0xFF0A2A50u;
  constexpr uint32_t kFill = 0xFF000000u | TrayIconFillRGB;
  constexpr uint32_t kMark = 0xFFFFFFFFu;
  image.SetSize(32, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // A two-pixel border: columns and rows 0–1 and 30–31 of the 32x32 image.
      const bool frame = x < 2 || y < 2 || x > 29 || y > 29;
      // A white "V" from the top corners to the bottom middle.
      const int32_t left = 6 + (y - 6) * 10 / 20, right = 25 - (y - 6) * 10 / 20;
      const bool mark = y >= 6 && y <= 26 && (std::abs(x - left) <= 1 || std::abs(x - right) <= 1);
      // Pixel (x, y) is word y*32 + x. The frame takes precedence over the mark, and the mark over
      // the fill.
      image.Bits()[y * 32 + x] = frame ? kFrame : mark ? kMark : kFill;
    }
}

TMainForm::TMainForm(TCheckSettings settings) : FSettings(std::move(settings)) {}

TMainForm::~TMainForm() = default;

void TMainForm::AfterConstruction() {
  TzelCustomForm::AfterConstruction();
  // FormCreate runs only after the base's AfterConstruction, so components are parented to a fully
  // built form.
  FormCreate();
}

void TMainForm::FormCreate() {
  SetName(u"MainForm");
  SetText(u"Main");
  SetBounds(Left(), Top(), 628, 388);
  FLogList = NewComponent<TzelLogListBox>(*this);
  FLogList->SetName(u"zelLogListBox1");
  FLogList->SetCaption(u"LogListBox");
  FLogList->SetParent(this);
  FLogList->SetAlign(alClient);
  FTrayMenu = NewComponent<TPopupMenu>(*this);
  AddTrayMenuItem(*FTrayMenu, STrayShowLog, [this](TObject*) { Show(); });
  AddTrayMenuItem(*FTrayMenu, STrayQuit, [](TObject*) { Application().Terminate(); });
  FTrayIcon = NewComponent<TTrayIcon>(*this);
  TBitmap image;
  TrayIconImage(image);
  FTrayIcon->SetIcon(image);
  FTrayIcon->SetHint(STrayHint);
  FTrayIcon->SetPopupMenu(FTrayMenu);
  // Show answers whether a notification area was found; without one the form carries on with no
  // icon.
  FIconShown = FTrayIcon->Show();
  if (!FIconShown) TrayLog(msg::STrayNoNotificationArea);
  TCheckEvents events;
  events.OnNewRow = [this](const TwynLastData& row) { Greet(row); };
  events.OnNotWorking = [this] { ShowNotify(String(msg::STrayNotWorking)); };
  // The thread is made last, so none of its events can reach Greet or ShowNotify before the list,
  // menu and icon exist.
  FThread = New<TCheckThread>(FSettings, std::move(events));
}

void TMainForm::BeforeDestruction() noexcept {
  // The poll thread is stopped first, so no synchronised event can run into a form that is being
  // torn down.
  StopPolling();
  if (FTrayIcon) FTrayIcon->Hide();
  TzelCustomForm::BeforeDestruction();
}

// Resetting the owner frees the thread; a later call on the now empty owner does nothing.
void TMainForm::StopPolling() { FThread.reset(); }

void TMainForm::ShowNotify(const String& text, uint32_t closeAfterMs) {
  PushNotification(text, closeAfterMs);
  if (TzelNotifications* queue = Notifications()) queue->ShowPop();
}

void TMainForm::ShowNotify(StringView format, std::initializer_list<FormatArg> args) {
  ShowNotify(Format(format, args));
}

void TMainForm::Greet(const TwynLastData& row) { ShowNotify(GreetingText(row), TrayGreetingCloseMs); }

}  // namespace vantrel
