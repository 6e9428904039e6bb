// The notification pop-up on the virtual clock: the slide, the beep, the timers, closing by the
// close box (also during the slide), the greeting's own end, stacking and the text's layout.
#include <gtest/gtest.h>

#include <cstdio>

#include "tray/forms/zelNotificationForm.h"
#include "tray_ui_helpers.h"
#include "ui/Timers.h"
#include "ui/testing/Beeps.h"
#include "ui/testing/Input.h"
#include "ui/testing/RecordingCanvas.h"
#include "ui/testing/VirtualTimers.h"

using namespace vantrel;
using namespace vantrel::testing_tray;

namespace {

// FClock's virtual timers drive the pop-ups' slide and hold timers through Advance, and FBeeps
// counts the beeps. Both exist before SetUp runs.
class NotificationForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ClosePopups();
    while (Notifications()->Pop()) {
    }
  }
  void TearDown() override { ClosePopups(); }

  // Queues one notification and shows it. Returns the newest open pop-up, or null when none
  // opened. A closeAfterMs of 0 keeps the pop-up until it is closed.
  TzelNotificationForm* Show(const String& text, uint32_t closeAfterMs = 0) {
    PushNotification(text, closeAfterMs);
    Notifications()->ShowPop();
    const std::vector<TzelNotificationForm*> popups = OpenPopups();
    return popups.empty() ? nullptr : popups.back();
  }

  TVirtualTimerHost FClock;
  TBeepCounter FBeeps;
};

// The pop-up starts at Left 1019 and moves 30 pixels per 10 ms tick. After 16 ticks it has moved
// 480 pixels, its width, to 1019 - 480 = 539. It beeps on arrival, switches to an 1800 ms hold
// timer, and then stays with no timer.
TEST_F(NotificationForm, SlidesInBeepsOnceAndHolds) {
  TzelNotificationForm* popup = Show(u"VantrelService Not Working :(");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(TzelNotificationForm::TaskbarHeight(), 0);  // no panel on the test screen
  EXPECT_EQ(popup->Left(), 1019);
  EXPECT_EQ(popup->Top(), 663);
  EXPECT_EQ(popup->Width(), 480);
  EXPECT_EQ(popup->Height(), 100);
  EXPECT_EQ(popup->Text(), u"VantrelTray");
  EXPECT_TRUE(popup->Visible());
  EXPECT_EQ(popup->Timer(), NotifySlideTimer);
  // 150 ms is 15 ticks: Left = 1019 - 450 = 569, not arrived yet, no beep.
  FClock.Advance(150);  // 15 ticks
  EXPECT_EQ(popup->Left(), 1019 - 15 * 30);
  EXPECT_EQ(FBeeps.Count(), 0);
  FClock.Advance(10);  // the 16th: arrived
  EXPECT_EQ(popup->Left(), 539);
  EXPECT_EQ(popup->Top(), 663);
  EXPECT_EQ(FBeeps.Count(), 1);
  EXPECT_EQ(FBeeps.LastType(), 0u);
  EXPECT_EQ(popup->Timer(), NotifyHoldTimer);
  EXPECT_FALSE(TimerHost().HasTimer(*popup, NotifySlideTimer));
  // The hold timer runs 1800 ms from arrival: it is still there after 1799 ms and gone after one
  // more.
  FClock.Advance(1799);
  EXPECT_TRUE(TimerHost().HasTimer(*popup, NotifyHoldTimer));
  FClock.Advance(1);
  EXPECT_FALSE(TimerHost().HasTimer(*popup, NotifyHoldTimer));
  EXPECT_EQ(popup->Timer(), 0u);
  // The notice stays until it is closed.
  FClock.Advance(60000);
  ProcessPending();
  EXPECT_EQ(OpenPopups().size(), 1u);
  EXPECT_EQ(popup->Left(), 539);
  EXPECT_EQ(FBeeps.Count(), 1);
}

// The 160 ms slide plus 10000 ms: after 10159 ms the pop-up is still there, and one more
// millisecond frees it and its item. ProcessPending runs between the checks so that queued frees
// take effect before the weak references are read.
TEST_F(NotificationForm, AGreetingGoesTenSecondsAfterItArrived) {
  TzelNotificationForm* popup = Show(u"Wellcome", 10000);
  ASSERT_NE(popup, nullptr);
  TWeakRef<TzelNotificationForm> weak(popup);
  TWeakRef<TNotificationItem> item(popup->Item());
  FClock.Advance(160 + 9999);
  ProcessPending();
  EXPECT_NE(weak.Get(), nullptr);
  FClock.Advance(1);
  ProcessPending();
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(item.Get(), nullptr);
}

TEST_F(NotificationForm, APressInTheCloseBoxFreesPopupAndItemElsewhereNothing) {
  struct Case {
    const char* name;
    uint32_t advanceMs;  // 0: during the slide
  };
  // The close box is tried once after arrival (200 ms) and once mid-slide, after 30 ms, which is 3
  // ticks.
  for (const Case c : {Case{"arrived", 200}, Case{"sliding", 0}}) {
    SCOPED_TRACE(c.name);
    TzelNotificationForm* popup = Show(u"Wellcome");
    ASSERT_NE(popup, nullptr);
    FClock.Advance(c.advanceMs == 0 ? 30 : c.advanceMs);
    TWeakRef<TzelNotificationForm> weak(popup);
    TWeakRef<TNotificationItem> item(popup->Item());
    // The close box: 20x20 at the client area's top right, 2 pixels left and down.
    const TRect box = popup->CloseBoxRect();
    const TRect client = popup->ClientRect();
    EXPECT_EQ(box, Rect(client.Right - 22, 2, client.Right - 2, 22));
    // Points just outside each edge of the box (its Right and Bottom are exclusive), one in the
    // text area and the client's top-right pixel. None of them closes the pop-up.
    for (const TPoint p :
         {TPoint{box.Left - 1, box.Top}, TPoint{box.Right, box.Top}, TPoint{box.Left, box.Top - 1},
          TPoint{box.Left, box.Bottom}, TPoint{10, 50}, TPoint{client.Right - 1, 0}}) {
      ClickClient(*popup, p.X, p.Y);
      ProcessPending();
      ASSERT_NE(weak.Get(), nullptr) << p.X << "," << p.Y;
    }
    // The box's bottom-right inner pixel. The right button is used mid-slide and the left after
    // arrival.
    ClickClient(*popup, box.Right - 1, box.Bottom - 1, c.advanceMs == 0 ? mbRight : mbLeft);  // any button
    ProcessPending();
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(item.Get(), nullptr);
    // Nothing of the freed pop-up fires later, and no pop-up appears.
    FClock.Advance(5000);  // its timers went with it
    EXPECT_TRUE(OpenPopups().empty());
  }
}

// ShowPop on an empty queue opens nothing. Two pop-ups shown in a row share one place, 539,663 to
// 1019,763, and each beeps. Closing the newer one leaves only the older open.
TEST_F(NotificationForm, TwoInARowStackAtOnePlaceShowPopOnEmptyMakesNone) {
  Notifications()->ShowPop();
  EXPECT_TRUE(OpenPopups().empty());
  TzelNotificationForm* first = Show(u"one");
  TzelNotificationForm* second = Show(u"two");
  ASSERT_NE(first, second);
  FClock.Advance(1000);
  EXPECT_EQ(FBeeps.Count(), 2);
  EXPECT_EQ(first->BoundsRect(), second->BoundsRect());
  EXPECT_EQ(second->BoundsRect(), Rect(539, 663, 1019, 763));
  // Five pixels into the box from its left edge and 10 down, which is inside its 2..22 rows.
  ClickClient(*second, second->CloseBoxRect().Left + 5, 10);
  ProcessPending();
  EXPECT_EQ(OpenPopups(), (std::vector<TzelNotificationForm*>{first}));
}

// Three lines separated by CR, 8, 9 and 16 characters long. On the recording canvas that is 56, 63
// and 112 pixels wide, 39 pixels high together.
TEST_F(NotificationForm, ThreeLinesDrawCentredInWhiteBoldOnSteelBlue) {
  TzelNotificationForm* popup = Show(u"Wellcome\r123 \u2013 Ann\r2024\u201303\u201305 09:07");
  ASSERT_NE(popup, nullptr);
  // 200 ms is past the 160 ms slide, so painting happens in the final place.
  FClock.Advance(200);
  const TRect client = popup->ClientRect();
  TRecordingCanvas canvas(client.Width(), client.Height());
  popup->PaintTo(canvas, 0, 0);
  std::vector<std::string> texts;
  std::string fill;
  for (const String& entry : canvas.Log()) {
    const std::string line = StringToUtf8(entry);
    if (line.rfind("Text(", 0) == 0) texts.push_back(line);
    // The first FillRect in the log is taken as the background fill.
    if (fill.empty() && line.rfind("FillRect", 0) == 0) fill = line;
  }
  ASSERT_EQ(texts.size(), 3u) << StringToUtf8(canvas.LogText());
  // Each line centred between the 15-pixel margins (7 pixels a character), the three lines
  // one under the other around the middle (13 pixels a line).
  const TRect inner = InflateRect(popup->ClientRectInWindow(), -15, -15);
  const int32_t lengths[] = {8, 9, 16};
  for (size_t i = 0; i < 3; ++i) {
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(texts[i].c_str(), "Text(%d,%d,", &x, &y), 2) << texts[i];
    EXPECT_NEAR(x - inner.Left, (inner.Width() - lengths[i] * 7) / 2, 1) << texts[i];
    EXPECT_NEAR(y - inner.Top, (inner.Height() - 39) / 2 + int32_t(i) * 13, 1) << texts[i];
  }
  EXPECT_NE(fill.find("B48246"), std::string::npos) << fill;
  EXPECT_EQ(popup->Font().Color(), clWhite);
  EXPECT_EQ(popup->Font().Size(), 14);
  EXPECT_TRUE(popup->Font().Style().Contains(fsBold));
}

}  // namespace
