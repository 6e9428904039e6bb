// The notification pop-up: a top-most tool window of 480x100 that slides in from the right edge
// of the screen just above the taskbar (30 pixels every 10 ms, timer 1001), beeps once when it
// has arrived 5 pixels from the edge, and shows its item's text (CR-separated lines, centred,
// wrapped) in white on steel blue with a close box at the top right. It never takes the focus.
//
// Closing: a press of any mouse button in the close box releases it (a posted CM_RELEASE: the
// pop-up and its item are freed once the press's handling has returned, never inside it), also
// during the slide; a press elsewhere does nothing. An item with CloseAfterMs is released that
// long after the pop-up arrived (timer 1003). The hold timer (1002, 1800 ms) only stops itself.
//
// Ownership: the application (Application().Owner()) owns every pop-up and frees those still
// open when it ends; the pop-up owns its item. Threads: UI thread only.
#pragma once

#include <cstdint>

#include "controls/base/zelControls.h"
#include "platform/Objects.h"
#include "tray/zelNotifications.h"

namespace vantrel {

inline constexpr uintptr_t NotifySlideTimer = 1001;
inline constexpr uintptr_t NotifyHoldTimer = 1002;
inline constexpr uintptr_t NotifyCloseTimer = 1003;
inline constexpr uint32_t NotifySlideMs = 10;
inline constexpr uint32_t NotifyHoldMs = 1800;
inline constexpr int32_t NotifySlideStep = 30;
inline constexpr int32_t NotifyWidth = 480;
inline constexpr int32_t NotifyHeight = 100;
inline constexpr int32_t NotifyEdgeGap = 5;
inline constexpr TColor NotifyColor = 0xB48246;
inline constexpr TColor NotifyCloseFrameColor = 0xEBCE87;
// The window's name (never shown): what tests look the pop-up up by.
inline constexpr const char16_t* SNotifyWindowName = u"VantrelTray";

class TzelNotificationForm : public TzelCustomControl {
 public:
  explicit TzelNotificationForm(Owned<TNotificationItem> item);
  ~TzelNotificationForm() override;
  void AfterConstruction() override;
  void WndProc(TMessage& message) override;

  // A pop-up for `item`, owned by the application, shown without activation and sliding in.
  static TzelNotificationForm* Create(Owned<TNotificationItem> item);

  TNotificationItem* Item() const { return FItem.get(); }
  // The slide or hold timer that runs now (1001, 1002), 0 when neither (the closing timer 1003
  // runs beside them).
  uintptr_t Timer() const { return FTimer; }
  // The close box in client coordinates.
  TRect CloseBoxRect();
  bool IsPopup() override { return true; }
  // The taskbar's height: the screen's height less the work area's (0 without a panel).
  static int32_t TaskbarHeight();

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  void TimerFired(uintptr_t id);
  void StartTimer(uintptr_t id, uint32_t intervalMs);

  Owned<TNotificationItem> FItem;
  uintptr_t FTimer = 0;
};

}  // namespace vantrel
