// The tray's notifications: texts queued as TNotificationItem objects in one process-wide
// first-in, first-out queue (Notifications) and taken out by ShowPop, which makes one pop-up
// window for each (tray/forms/zelNotificationForm.h).
//
// Threads: Push, Pop, Peek and Count take the queue's lock, so items may be pushed from any
// thread. ShowPop and everything about the pop-up run on the UI thread only; ShowPop is defined
// with the pop-up window (vantrel_tray_forms), so a program without windows never calls it.
// Ownership: a pushed item belongs to the queue, a popped one to whoever popped it (the pop-up
// that shows it). Freeing the queue frees the items still in it.
// Lifetime: Notifications() is made on first use and freed at the runtime's services stage, with
// the engine's process-wide objects; nullptr after that.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>

#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

class TNotificationItem : public TObject {
 public:
  explicit TNotificationItem(const String& text, uint32_t closeAfterMs = 0)
      : FText(text), FCloseAfterMs(closeAfterMs) {}
  ~TNotificationItem() override;

  // An item with the text, pushed onto Notifications at once (the queue owns it); nullptr once
  // the queue is gone (shutdown). `closeAfterMs`: its pop-up closes that long after it arrived
  // (0: it stays until its close box is pressed).
  static TNotificationItem* Create(const String& text, uint32_t closeAfterMs = 0);
  // The text formatted first (the arguments are values, never a format of their own).
  static TNotificationItem* Create(StringView format, std::initializer_list<FormatArg> args);

  const String& Text() const { return FText; }
  uint32_t CloseAfterMs() const { return FCloseAfterMs; }

 private:
  String FText;
  uint32_t FCloseAfterMs;
};

class TzelNotifications : public TObject {
 public:
  TzelNotifications() = default;
  ~TzelNotifications() override;

  // Appends under the lock; answers the item (a view: the queue owns it).
  TNotificationItem* Push(Owned<TNotificationItem> item);
  // The first item, taken out; nullptr when the queue is empty.
  Owned<TNotificationItem> Pop();
  // The first item, left in the queue (a view); nullptr when empty.
  TNotificationItem* Peek();
  int32_t Count();
  // UI thread: pops one item and makes a pop-up window for it; nothing when the queue is empty.
  void ShowPop();

 private:
  std::mutex FLock;
  std::deque<Owned<TNotificationItem>> FItems;
};

// The process-wide queue (made on first use); nullptr once the runtime has freed it.
TzelNotifications* Notifications();
// TNotificationItem::Create(text, closeAfterMs).
TNotificationItem* PushNotification(const String& text, uint32_t closeAfterMs = 0);

}  // namespace vantrel
