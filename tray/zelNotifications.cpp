/*
 * Holds the process-wide notification queue and the calls that push to it and take from it, each
 * under the queue's mutex. Create makes an item and hands it to the queue, which owns it until Pop
 * moves it out. Once the process object is gone, Create answers nullptr and the item is never
 * made.
 */
#include "tray/zelNotifications.h"

#include "platform/ProcessObject.h"

namespace vantrel {

namespace {
// Made by the lambda on the first Get and tied to the services stage, after which Get answers
// nullptr.
constinit TProcessObject<TzelNotifications> gNotifications(rsServices,
                                                           [] { return New<TzelNotifications>(); });
}  // namespace

TNotificationItem::~TNotificationItem() = default;

TNotificationItem* TNotificationItem::Create(const String& text, uint32_t closeAfterMs) {
  TzelNotifications* queue = Notifications();
  return queue ? queue->Push(New<TNotificationItem>(text, closeAfterMs)) : nullptr;
}

TNotificationItem* TNotificationItem::Create(StringView format, std::initializer_list<FormatArg> args) {
  return Create(Format(format, args));
}

TzelNotifications::~TzelNotifications() = default;

TNotificationItem* TzelNotifications::Push(Owned<TNotificationItem> item) {
  const std::lock_guard<std::mutex> lock(FLock);
  FItems.push_back(std::move(item));
  // The pointer stays valid after the push because the item lives on the heap; it lasts until
  // someone pops the item and frees it.
  return FItems.back().get();
}

Owned<TNotificationItem> TzelNotifications::Pop() {
  const std::lock_guard<std::mutex> lock(FLock);
  if (FItems.empty()) return nullptr;
  Owned<TNotificationItem> item = std::move(FItems.front());
  FItems.pop_front();
  return item;
}

TNotificationItem* TzelNotifications::Peek() {
  const std::lock_guard<std::mutex> lock(FLock);
  return FItems.empty() ? nullptr : FItems.front().get();
}

int32_t TzelNotifications::Count() {
  const std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FItems.size());
}

TzelNotifications* Notifications() { return gNotifications.Get(); }

TNotificationItem* PushNotification(const String& text, uint32_t closeAfterMs) {
  return TNotificationItem::Create(text, closeAfterMs);
}

}  // namespace vantrel
