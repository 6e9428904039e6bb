// Time and queues: timers by id (virtual clock and the toolkit's), posted messages, the
// main-thread queue inside the Qt loop, the clipboard and modal forms under the test hook.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/Threads.h"
#include "ui/Clipboard.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Timers.h"
#include "ui/testing/ModalHook.h"
#include "ui/testing/VirtualTimers.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// Records WM_TIMER ids and user messages.
class TReceiver : public TCustomControl {
 public:
  explicit TReceiver(TLog* log) : FLog(log) {}
  std::function<void(uintptr_t)> OnTimerTick;
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_TIMER) {
      FLog->push_back("WM_TIMER " + std::to_string(m.WParam));
      if (OnTimerTick) OnTimerTick(m.WParam);
      return;
    }
    if (m.Msg >= WM_USER && m.Msg < WM_APP + 0x1000) {
      FLog->push_back("message " + std::to_string(m.Msg) + " " + std::to_string(m.WParam));
      return;
    }
    TCustomControl::WndProc(m);
  }

 private:
  TLog* FLog;
};

// Runs the application loop until `done` or a generous guard time (a hang guard, not a timing
// assertion).
void RunLoopUntil(const std::function<bool()>& done) {
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!finished) Application().Terminate();  // queued: wakes the loop
  });
  std::function<void()> poll;
  poll = [&] {
    if (done())
      Application().Terminate();
    else
      ForceQueue(poll, nullptr, 2);
  };
  ForceQueue(poll);
  Application().Run();
  finished = true;
  guard.join();
}

TEST(Timers, TimerFiresAtItsIntervalOnTheVirtualClock) {
  TVirtualTimerHost clock;
  TLog log;
  auto receiver = New<TReceiver>(&log);
  receiver->SetTimer(10010, 360);
  clock.Advance(359);
  EXPECT_TRUE(log.empty());
  clock.Advance(1);
  EXPECT_EQ(log, (TLog{"WM_TIMER 10010"}));
  // A running timer set again starts over; killed, it stays quiet.
  clock.Advance(200);
  receiver->SetTimer(10010, 360);
  clock.Advance(359);
  EXPECT_EQ(log.size(), 1u);
  clock.Advance(1);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(receiver->KillTimer(10010));
  EXPECT_FALSE(receiver->KillTimer(10010));
  clock.Advance(10000);
  EXPECT_EQ(log.size(), 2u);
  // Two timers interleave by due time; a freed control's timers are gone.
  log.clear();
  receiver->SetTimer(1001, 100);
  receiver->SetTimer(10011, 250);
  clock.Advance(300);
  EXPECT_EQ(log, (TLog{"WM_TIMER 1001", "WM_TIMER 1001", "WM_TIMER 10011", "WM_TIMER 1001"}));
  TWinControl* raw = receiver.get();
  receiver.reset();
  EXPECT_FALSE(clock.HasTimer(*raw, 1001));
}

TEST(Timers, TheVirtualClockAlsoDrivesTheTickCountAndDelayedCalls) {
  TVirtualTimerHost clock;
  TLog log;
  auto receiver = New<TReceiver>(&log);
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(start, clock.Tick());
  // A delayed call and a posted message fall due on the clock, between the timer's ticks; none
  // runs by real time however long the queue is serviced meanwhile.
  receiver->SetTimer(7, 100);
  ForceQueue([&] { log.push_back("call at " + std::to_string(GetTickCount64() - start)); }, nullptr, 150);
  ForceQueue([&] { PostMessage(receiver->Handle(), WM_USER, 1); }, nullptr, 200);
  ProcessPending();
  EXPECT_TRUE(CheckSynchronize(0) == false && log.empty());
  clock.Advance(199);
  EXPECT_EQ(log, (TLog{"WM_TIMER 7", "call at 150"}));
  clock.Advance(1);  // a timer before a call due at the same time; the message it posts after
  ProcessPending();
  EXPECT_EQ(log, (TLog{"WM_TIMER 7", "call at 150", "WM_TIMER 7", "message 1024 1"}));
  EXPECT_EQ(GetTickCount64() - start, 200u);
  receiver->KillTimer(7);

  // An inner clock starts at the outer one's time; when it goes, the outer one is in use again
  // (timers and ticks), and a call left waiting on the inner one keeps what was left of its delay.
  log.clear();
  {
    TVirtualTimerHost inner;
    EXPECT_EQ(inner.Tick(), clock.Tick());
    receiver->SetTimer(8, 50);
    EXPECT_TRUE(inner.HasTimer(*receiver, 8));
    inner.Advance(50);
    EXPECT_EQ(GetTickCount64() - start, 250u);
    ForceQueue([&] { log.push_back("late call"); }, nullptr, 30);
  }
  EXPECT_EQ(GetTickCount64() - start, 200u);
  receiver->SetTimer(9, 10);
  EXPECT_TRUE(clock.HasTimer(*receiver, 9));
  clock.Advance(10);
  EXPECT_EQ(log, (TLog{"WM_TIMER 8", "WM_TIMER 9"}));
  clock.Advance(30);
  EXPECT_EQ(log, (TLog{"WM_TIMER 8", "WM_TIMER 9", "WM_TIMER 9", "WM_TIMER 9", "late call", "WM_TIMER 9"}));
}

TEST(Timers, ToolkitTimersDeliverWhileTheLoopRuns) {
  TLog log;
  auto receiver = New<TReceiver>(&log);
  int ticks = 0;
  receiver->OnTimerTick = [&](uintptr_t id) {
    if (id == 7 && ++ticks == 3) receiver->KillTimer(7);
  };
  receiver->SetTimer(7, 5);
  RunLoopUntil([&] { return ticks == 3; });
  EXPECT_EQ(log, (TLog{"WM_TIMER 7", "WM_TIMER 7", "WM_TIMER 7"}));
  EXPECT_FALSE(TimerHost().HasTimer(*receiver, 7));
}

TEST(MessageQueue, PostedMessagesRunLaterAndNeverReachAFreedControl) {
  TLog log;
  auto kept = New<TReceiver>(&log);
  auto freed = New<TReceiver>(&log);
  const HWND gone = freed->HandleValue();
  PostMessage(kept->HandleValue(), WM_USER + 1, 10);
  PostMessage(gone, WM_USER + 2, 20);
  PostMessage(kept->HandleValue(), WM_APP + 100, 30);
  EXPECT_TRUE(log.empty()) << "posted, not sent";
  freed.reset();
  // From another thread the message is also looked up by window number when it runs.
  std::thread([gone] { PostMessage(gone, WM_USER + 3, 40); }).join();
  RunLoopUntil([&] { return log.size() >= 2; });
  ProcessPending();
  EXPECT_EQ(log, (TLog{"message 1025 10", "message 32868 30"}));
  EXPECT_EQ(SendMessage(kept->HandleValue(), WM_USER + 4, 50), 0);
  EXPECT_EQ(log.back(), "message 1028 50");
}

TEST(MessageQueue, SynchronizeFromAWorkerRunsOnTheGuiThreadWhileTheLoopRuns) {
  std::atomic<int> ran{0};
  std::atomic<int> offMainThread{0};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i)
      Synchronize([&] {
        if (!IsMainThread()) ++offMainThread;
        ++ran;
      });
    workerDone = true;
  });
  RunLoopUntil([&] { return workerDone.load(); });
  worker.join();
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(offMainThread, 0);
  // A delayed call wakes the loop through its single-shot timer.
  bool delayed = false;
  ForceQueue([&] { delayed = true; }, nullptr, 30);
  RunLoopUntil([&] { return delayed; });
  EXPECT_TRUE(delayed);
}

TEST(ClipboardFormats, NamedFormatRoundTripsWithTextAlongside) {
  const uint32_t grid = RegisterClipboardFormat(u"KX_KRN_GRID");
  EXPECT_GE(grid, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat(u"kx_krn_grid"), grid);
  EXPECT_EQ(GetClipboardFormatName(grid), u"KX_KRN_GRID");
  const uint32_t html = RegisterClipboardFormat(u"text/html");
  EXPECT_EQ(ClipboardFormatMimeType(html), "text/html");
  EXPECT_EQ(ClipboardFormatMimeType(grid), "application/x-vantrel-format;name=KX_KRN_GRID");

  const TBytes krn{'R', 'o', 'w', 's', 0, 1, 2, 0xFF};
  Clipboard().Open();
  Clipboard().SetAsText(u"a\tb\r\nج\td");
  Clipboard().SetBuffer(grid, krn);
  EXPECT_FALSE(Clipboard().HasFormat(grid)) << "published when the block closes";
  Clipboard().Close();
  EXPECT_TRUE(Clipboard().HasFormat(grid));
  EXPECT_TRUE(Clipboard().HasFormat(CF_UNICODETEXT));
  EXPECT_FALSE(Clipboard().HasFormat(html));
  EXPECT_EQ(Clipboard().GetBuffer(grid), krn);
  EXPECT_EQ(Clipboard().AsText(), u"a\tb\r\nج\td");
  // A write outside a block replaces everything.
  Clipboard().SetAsText(u"only text");
  EXPECT_FALSE(Clipboard().HasFormat(grid));
  EXPECT_EQ(Clipboard().AsText(), u"only text");
}

TEST(ModalForms, ShowModalUnderTheHookReturnsThePresetResultAlsoNested) {
  TModalHook hook;
  auto outer = New<TCustomForm>();
  auto inner = New<TCustomForm>();
  outer->SetName(u"Outer");
  inner->SetName(u"Inner");
  hook.Preset(u"Outer", mrOk);
  hook.Preset(u"Inner", mrNo);
  TModalResult innerResult = mrNone;
  hook.WhileShown(u"Outer", [&](TCustomForm& form) {
    EXPECT_TRUE(form.IsModal());
    innerResult = inner->ShowModal();
  });
  EXPECT_EQ(outer->ShowModal(), mrOk);
  EXPECT_EQ(innerResult, mrNo);
  EXPECT_EQ(hook.Shown(), (std::vector<String>{u"Outer", u"Inner"}));
  EXPECT_FALSE(outer->IsModal());
  // A button of the form setting the result wins over the preset.
  hook.WhileShown(u"Inner", [](TCustomForm& form) { form.SetModalResult(mrRetry); });
  EXPECT_EQ(inner->ShowModal(), mrRetry);
  // Showing a form that is already modal is refused.
  hook.WhileShown(u"Outer", [&](TCustomForm& form) { EXPECT_THROW(form.ShowModal(), EInvalidOperation); });
  EXPECT_EQ(outer->ShowModal(), mrOk);
}

TEST(ModalForms, WithoutTheHookTheNestedLoopRunsUntilTheResultIsSet) {
  auto form = New<TCustomForm>();
  form->SetBounds(200, 200, 200, 100);
  ForceQueue([&] { form->SetModalResult(mrYes); }, nullptr, 10);
  EXPECT_EQ(form->ShowModal(), mrYes);
  EXPECT_FALSE(form->Visible());
}

}  // namespace
