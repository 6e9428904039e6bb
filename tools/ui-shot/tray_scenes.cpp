// The tray's scenes: its real pop-ups, and the X screen grabbed with where a colour lies on it.
#include "tray_scenes.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/DateTime.h"
#include "platform/MainQueue.h"
#include "tray/forms/zelNotificationForm.h"
#include "tray/trayCheck.h"
#include "ui/Forms.h"
#include "ui/qt/QtApplication.h"

namespace vantrel {

namespace {

// A pop-up of the tray with `text`, moved to where it arrives; live, it slides in and stays
// `holdMs` on the screen first. The picture is its window.
int32_t RenderTrayPopup(const String& text, bool live, uint32_t holdMs, TBitmap& out) {
  PushNotification(text);
  Notifications()->ShowPop();
  TzelNotificationForm* popup = nullptr;
  TComponent& owner = Application().Owner();
  for (TListIndex i = 0; i < owner.ComponentCount(); ++i)
    if (auto* p = dynamic_cast<TzelNotificationForm*>(owner.Components(i))) popup = p;
  if (!popup) return 1;
  if (live) {
    ForceQueue([] { Application().Terminate(); }, nullptr, holdMs);
    Application().Run();
  } else {
    popup->SetLeft(Screen().Width() - NotifyWidth - NotifyEdgeGap);
  }
  std::printf("popup %dx%d at %d,%d\n", popup->Width(), popup->Height(), popup->Left(), popup->Top());
  out.SetSize(popup->Width(), popup->Height());
  popup->PaintTo(out.Canvas(), 0, 0);
  out.ReleaseCanvas();
  Application().FreeComponents();
  return 0;
}

// The pixels of `rgb` in `shot` and their bounding box.
int32_t FindColour(const TBitmap& shot, uint32_t rgb, TRect& box) {
  int32_t count = 0;
  box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < shot.Height(); ++y)
    for (int32_t x = 0; x < shot.Width(); ++x)
      if ((shot.RawPixel(x, y) & 0xFFFFFF) == rgb) {
        ++count;
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
               std::max(box.Bottom, y + 1)};
      }
  return count;
}

}  // namespace

std::vector<std::string> TraySceneNames() { return {"tray-greeting", "tray-notworking", "screen"}; }

int32_t RenderTrayScene(const std::string& name, const TTrayShotOptions& options, bool live, uint32_t holdMs,
                        TBitmap& out) {
  if (name == "tray-greeting") {
    TwynLastData row;
    row.Barcode = u"0007";
    row.Name = u"Ali";
    row.Date = EncodeDateTime(2024, 3, 5, 9, 7, 0, 0);
    return RenderTrayPopup(GreetingText(row), live, holdMs, out);
  }
  if (name == "tray-notworking") return RenderTrayPopup(msg::STrayNotWorking, live, holdMs, out);
  if (name == "screen") {
    // The screen as the window system shows it (xcb): another program's windows included.
    if (!GrabScreen(out)) {
      std::fprintf(stderr, "ui-shot: the platform cannot grab the screen (screen needs --platform xcb)\n");
      return 1;
    }
    if (options.HasColour) {
      TRect box;
      const int32_t count = FindColour(out, options.Colour, box);
      std::printf("colour #%06X: %d pixels", options.Colour, count);
      if (count > 0) std::printf(" in %d,%d-%d,%d", box.Left, box.Top, box.Right, box.Bottom);
      std::printf("\n");
    }
    return 0;
  }
  return 2;
}

}  // namespace vantrel
