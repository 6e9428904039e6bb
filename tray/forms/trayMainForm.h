// The tray program's main form: never shown until "Show Log" is chosen (a log list of the
// framework logger's lines fills it), it holds the program's
// icon in the notification area (hint "VantrelTray"; a right click opens the menu "Show Log" and
// "Quit", a left click does nothing), the poll thread (tray/trayCheck.h) and the pop-up entry
// points.
//
// Start (construction): the icon is put into the notification area (without one, one file-log
// line and the program goes on); the poll thread starts, which asks the service's state and, once
// it runs, polls. A new row is greeted with a pop-up that closes 10 s after it arrived; a service
// not running at start gets one pop-up "VantrelService Not Working :(" that stays.
// End: StopPolling (also run when the form is freed) stops and joins the poll thread before the
// form and the pop-ups go; "Quit" ends the application's loop.
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "controls/base/zelControls.h"
#include "platform/Format.h"
#include "tray/forms/zelLogList.h"
#include "tray/trayCheck.h"
#include "ui/Menus.h"
#include "ui/TrayIcon.h"

namespace vantrel {

inline constexpr const char16_t* STrayHint = u"VantrelTray";
inline constexpr const char16_t* STrayShowLog = u"Show Log";
inline constexpr const char16_t* STrayQuit = u"Quit";
inline constexpr uint32_t TrayGreetingCloseMs = 10000;

namespace msg {
inline constexpr const char16_t* STrayNoNotificationArea =
    u"The desktop has no notification area; VantrelTray goes on without its icon";
}  // namespace msg

// The program's own icon, 32x32 pixels, into `image`.
void TrayIconImage(TBitmap& image);
// The icon's fill colour ($RRGGBB as a screen shows it), looked for in screenshots.
inline constexpr uint32_t TrayIconFillRGB = 0x2E8B57;

class TMainForm : public TzelCustomForm {
 public:
  explicit TMainForm(TCheckSettings settings);
  ~TMainForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  // A pop-up with the text (queued, then shown at once); `closeAfterMs` 0: it stays until closed.
  void ShowNotify(const String& text, uint32_t closeAfterMs = 0);
  void ShowNotify(StringView format, std::initializer_list<FormatArg> args);
  // Stops and joins the poll thread (nothing once stopped).
  void StopPolling();

  TTrayIcon& TrayIcon() { return *FTrayIcon; }
  TzelLogListBox& LogList() { return *FLogList; }
  TPopupMenu& TrayMenu() { return *FTrayMenu; }
  // The poll thread; nullptr once stopped.
  TCheckThread* Thread() const { return FThread.get(); }
  // Whether the icon found a notification area at start.
  bool IconShown() const { return FIconShown; }

 private:
  void FormCreate();
  void Greet(const TwynLastData& row);

  TCheckSettings FSettings;
  Owned<TCheckThread> FThread;
  TzelLogListBox* FLogList = nullptr;  // owned as a component
  TTrayIcon* FTrayIcon = nullptr;      // owned as a component
  TPopupMenu* FTrayMenu = nullptr;     // owned as a component
  bool FIconShown = false;
};

}  // namespace vantrel
