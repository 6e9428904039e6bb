/*
 * Drives a pop-up through the messages it receives. AfterConstruction places it just off the
 * screen's right edge and starts the slide timer. TimerFired moves it left on each tick until it
 * is in view, then switches to the hold timer and, if the item asks, starts a close timer. Paint
 * draws the text and the close box, and MouseDown or the close timer releases the pop-up. FTimer
 * holds the one slide-or-hold timer whose ticks still count.
 */
#include "tray/forms/zelNotificationForm.h"

#include "controls/base/zelGraphics.h"
#include "controls/base/zelTextUtils.h"
#include "ui/Forms.h"
#include "ui/WidgetSet.h"

namespace vantrel {

TzelNotificationForm::TzelNotificationForm(Owned<TNotificationItem> item) : FItem(std::move(item)) {}

TzelNotificationForm::~TzelNotificationForm() = default;

TzelNotificationForm* TzelNotificationForm::Create(Owned<TNotificationItem> item) {
  // The application's owner holds the pop-up, so callers keep no pointer to it.
  return NewComponent<TzelNotificationForm>(Application().Owner(), std::move(item));
}

int32_t TzelNotificationForm::TaskbarHeight() {
  // Example: a 1080-pixel screen with a 1040-pixel work area gives 40; a work area as tall as the
  // screen or taller gives 0.
  const int32_t height = Screen().Height() - Screen().WorkAreaRect().Height();
  return height > 0 ? height : 0;
}

void TzelNotificationForm::AfterConstruction() {
  TzelCustomControl::AfterConstruction();
  SetText(SNotifyWindowName);
  if (TCustomForm* mainForm = Application().MainForm()) SetBiDiMode(mainForm->BiDiMode());
  SetSkinStyle(sknSpace);
  // Left starts at the screen width less 5, so only 5 pixels are in view at first; the top edge
  // sits 5 pixels above the taskbar.
  SetBounds(Screen().Width() - NotifyEdgeGap,
            Screen().Height() - NotifyHeight - TaskbarHeight() - NotifyEdgeGap, NotifyWidth, NotifyHeight);
  Font().SetColor(clWhite);
  Font().SetStyle(TFontStyles{fsBold});
  Font().SetSize(14);
  ShowWindow(SW_SHOWNOACTIVATE);
  StartTimer(NotifySlideTimer, NotifySlideMs);
}

void TzelNotificationForm::StartTimer(uintptr_t id, uint32_t intervalMs) {
  // Only one of the slide and hold timers runs at a time: starting one kills the other.
  if (FTimer != 0) KillTimer(FTimer);
  FTimer = id;
  SetTimer(id, intervalMs);
}

void TzelNotificationForm::WndProc(TMessage& message) {
  if (message.Msg == WM_TIMER) {
    // Every timer tick goes to TimerFired and none reaches the base WndProc.
    TimerFired(static_cast<uintptr_t>(message.WParam));
    return;
  }
  TzelCustomControl::WndProc(message);
}

void TzelNotificationForm::TimerFired(uintptr_t id) {
  switch (id) {
    case NotifySlideTimer:
      // A tick from a timer that is no longer current is dropped.
      if (FTimer != id) return;
      SetLeft(Left() - NotifySlideStep);
      // Example on a 1920-pixel screen: Left runs 1915, 1885, … and the 16th tick gives 1435. Its
      // right edge, 1915, is below 1920, so the pop-up has arrived 5 pixels from the edge.
      if (Left() + Width() < Screen().Width()) {
        MessageBeep(0);
        // Starting the hold timer kills the slide timer, so this branch runs once.
        StartTimer(NotifyHoldTimer, NotifyHoldMs);
        // Set beside FTimer rather than through StartTimer, so the end of the hold timer does not
        // cancel it.
        if (FItem && FItem->CloseAfterMs() > 0) SetTimer(NotifyCloseTimer, FItem->CloseAfterMs());
      }
      return;
    case NotifyHoldTimer:
      if (FTimer != id) return;
      KillTimer(id);
      FTimer = 0;
      return;
    case NotifyCloseTimer:
      KillTimer(id);
      Release();
      return;
    default: return;
  }
}

TRect TzelNotificationForm::CloseBoxRect() {
  const TRect client = ClientRect();
  // A 20x20 box in the client's top-right corner, moved 2 pixels left and 2 down.
  return OffsetRect(Rect(client.Right - 20, client.Top, client.Right, client.Top + 20), -2, 2);
}

void TzelNotificationForm::Paint() {
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  c.Brush().SetColor(NotifyColor);
  c.FillRect(ClientRect());
  if (FItem) {
    TTextFlags flags{txtCenter, txtMiddle, txtWordBreak, txtClear};
    if (UseRightToLeftReading()) flags += TTextFlags{txtRtlReading};
    DrawTextRect(c, FItem->Text(), InflateRect(ClientRect(), -15, -15), flags);
  }
  const TRect box = CloseBoxRect();
  DrawRectFrame(c, box, NotifyCloseFrameColor, false);
  DrawSign(c, box, sinClose, false, true, clWhite);
}

void TzelNotificationForm::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TzelCustomControl::MouseDown(button, shift, x, y);
  // The base handles the press first; a press inside the box then releases the pop-up.
  if (PtInRect(CloseBoxRect(), TPoint{x, y})) Release();
}

// The queue's ShowPop lives with the window it makes.
void TzelNotifications::ShowPop() {
  // An empty queue yields no item, and then no window is made.
  if (Owned<TNotificationItem> item = Pop()) TzelNotificationForm::Create(std::move(item));
}

}  // namespace vantrel
