// The notification queue without windows: order, ownership, the process-wide queue, and pushes
// from many threads at once (this suite also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tray/zelNotifications.h"

using namespace vantrel;

namespace {

class TCountedNotification : public TNotificationItem {
 public:
  TCountedNotification(const String& text, int* freed) : TNotificationItem(text), FFreed(freed) {}
  ~TCountedNotification() override { ++*FFreed; }

 private:
  int* FFreed;
};

TEST(NotificationQueue, FirstInFirstOutPeekLeavesTheItem) {
  Scoped<TzelNotifications> queue;
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Peek(), nullptr);
  TNotificationItem* first = queue.Push(New<TNotificationItem>(u"one"));
  queue.Push(New<TNotificationItem>(u"two", 10000));
  EXPECT_EQ(queue.Peek(), first);
  EXPECT_EQ(queue.Count(), 2);
  Owned<TNotificationItem> a = queue.Pop();
  Owned<TNotificationItem> b = queue.Pop();
  EXPECT_EQ(a.get(), first);
  EXPECT_EQ(a->Text(), u"one");
  EXPECT_EQ(a->CloseAfterMs(), 0u);
  EXPECT_EQ(b->Text(), u"two");
  EXPECT_EQ(b->CloseAfterMs(), 10000u);
  EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(NotificationQueue, AFreedQueueFreesItsItems) {
  int freed = 0;
  {
    Scoped<TzelNotifications> queue;
    queue.Push(New<TCountedNotification>(u"a", &freed));
    queue.Push(New<TCountedNotification>(u"b", &freed));
    Owned<TNotificationItem> taken = queue.Pop();
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 2);  // the one still queued with the queue, the popped one with its holder
}

TEST(NotificationQueue, PushNotificationQueuesOnTheProcessQueueAndFormatsArgumentsAsText) {
  TzelNotifications* queue = Notifications();
  ASSERT_NE(queue, nullptr);
  while (queue->Pop()) {
  }
  TNotificationItem* item = PushNotification(u"VantrelService Not Working :(");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(queue->Peek(), item);
  // A value holding format characters stays text.
  TNotificationItem* formatted = TNotificationItem::Create(u"Wellcome\r%s \u2013 %s", {u"%s%d", u"50% & co"});
  ASSERT_NE(formatted, nullptr);
  EXPECT_EQ(formatted->Text(), u"Wellcome\r%s%d \u2013 50% & co");
  EXPECT_EQ(queue->Pop().get(), item);
  EXPECT_EQ(queue->Pop().get(), formatted);
  EXPECT_EQ(queue->Pop(), nullptr);
}

TEST(NotificationQueue, EightThreadsPushingAThousandEach) {
  Scoped<TzelNotifications> queue;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < 1000; ++i)
        queue.Push(New<TNotificationItem>(Utf8ToString(std::to_string(t) + ":" + std::to_string(i))));
    });
  // Popped meanwhile on this thread, as the UI thread would.
  std::set<String> seen;
  while (seen.size() < 8000) {
    if (Owned<TNotificationItem> item = queue.Pop()) {
      EXPECT_TRUE(seen.insert(item->Text()).second);
    } else {
      std::this_thread::yield();
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(queue.Count(), 0);
}

}  // namespace
