// The tray's main form in-process with the real Vantrel program and the fake service manager on
// a private bus, polling every 100 ms: what is greeted and what is not, the service's state at
// start, a service that hangs or answers nonsense while the UI loop goes on, and the file log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>

#include "platform/DateTime.h"
#include "platform/MainQueue.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"
#include "tests/tray/tray_fixtures.h"
#include "tray/forms/trayMainForm.h"
#include "tray/wynClients.h"
#include "tray_ui_helpers.h"
#include "ui/testing/Input.h"

using namespace vantrel;
using namespace vantrel::testing_tray;

namespace {

// The poll period handed to the form's settings; kept short so that waits for a few reads in a row
// finish quickly.
constexpr uint32_t kTestPeriodMs = 100;

// Runs the UI loop until `done` (false when the wait ran out).
template <class F>
bool PumpTrayUntil(F done, int timeoutMs = kTrayWaitMs) {
  // The deadline is fixed once, and `done` is checked before the deadline, so a condition that is
  // already true returns true without pumping, even when the time has run out.
  for (const uint64_t until = NowMs() + uint64_t(timeoutMs); !done();) {
    if (NowMs() > until) return false;
    ProcessPending();
    // The short sleep keeps the loop from spinning while the poll thread works; each pass still
    // serves the UI queue through ProcessPending.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the UI loop for `ms`.
void PumpTrayFor(int ms) {
  // A condition that is never true makes PumpTrayUntil pump for the whole `ms`; its false result
  // is dropped.
  PumpTrayUntil([] { return false; }, ms);
}

// The item texts of the open pop-ups, in OpenPopups' order (oldest first).
std::vector<String> PopupTexts() {
  std::vector<String> texts;
  for (TzelNotificationForm* popup : OpenPopups()) texts.push_back(popup->Item()->Text());
  return texts;
}

// A TCP listener on 127.0.0.1 that never accepts: connections wait in its backlog, unanswered.
class TSilentListener {
 public:
  // The port is left at 0 so the kernel picks a free one, and getsockname reads it back. If any
  // step fails, FPort stays 0, which the tests reject with ASSERT_GT.
  TSilentListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(FSocket, 64) == 0 &&
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      FPort = ntohs(address.sin_port);
  }
  ~TSilentListener() { ::close(FSocket); }
  int Port() const { return FPort; }
  int Socket() const { return FSocket; }

 private:
  int FSocket = -1;
  int FPort = 0;
};

// A listener that answers every connection with a reply size field of 0 and closes it.
class TZeroSizeServer : public TSilentListener {
 public:
  // The thread wakes at least every 50 ms to look at FStop. For each connection it waits up to 1 s
  // for the request and reads one chunk of it, then sends the reply whether or not anything came.
  TZeroSizeServer() {
    FThread = std::thread([this] {
      while (!FStop.load()) {
        pollfd p{Socket(), POLLIN, 0};
        // The 50 ms poll limit bounds how long the destructor's join waits while no client is
        // connecting.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int peer = ::accept4(Socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        char buffer[4096];
        pollfd q{peer, POLLIN, 0};
        if (::poll(&q, 1, 1000) > 0) (void)::recv(peer, buffer, sizeof buffer, 0);
        // Ten characters, spaces then "0": the size field that the client reports as "stream size
        // = 0" in the zero-size test.
        const char reply[] = "         0";
        (void)::send(peer, reply, 10, MSG_NOSIGNAL);
        ::close(peer);
        // Counted after the reply is sent and the connection closed; the test thread reads it,
        // which is why it is atomic.
        ++Answered;
      }
    });
  }
  // FStop is set before the join, so the thread ends after at most one 50 ms poll, or once the
  // connection it is serving is done (up to about 1 s).
  ~TZeroSizeServer() {
    FStop.store(true);
    FThread.join();
  }
  std::atomic<int> Answered{0};

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Each test gets its own log folder, private bus and fake service. The poll thread's reads go
// through the fixture's gate and counters.
class TrayMainForm : public ::testing::Test {
 protected:
  // Pop-ups and queued notifications left by an earlier test are cleared first, so counts of open
  // pop-ups start at zero. LOGS_DIRECTORY is set before any form is made, so the form's file log
  // lands where LogEntries reads it.
  void SetUp() override {
    ClosePopups();
    while (Notifications()->Pop()) {
    }
    // If this fails, SetUp stops here and LOGS_DIRECTORY is never set.
    ASSERT_TRUE(FLogs.Made());
    ::setenv("LOGS_DIRECTORY", FLogs.Path().c_str(), 1);
  }
  void TearDown() override {
    FGate.release(100000);  // a read held at the gate goes on, so the thread can stop
    // The form is freed before its pop-ups are closed, and after the gate is opened, so a gated
    // read cannot hold up the thread's stop.
    FForm.reset();
    ClosePopups();
    ::unsetenv("LOGS_DIRECTORY");
  }

  // When the private bus cannot run on this machine, FSkip names what is missing and the test
  // skips. A bus that is present but fails to start counts as a failure instead. SetState gives
  // the unit state that the form's service check will see.
  bool StartBus(const std::string& state) {
    const std::string missing = TPrivateBus::Missing();
    if (!missing.empty()) {
      FSkip = missing;
      return false;
    }
    std::string error;
    if (!FBus.Start(error)) {
      ADD_FAILURE() << error;
      return false;
    }
    FBus.SetState(state);
    return true;
  }
  // The form polling `port` every 100 ms; reads pass the gate when `gated`.
  void MakeForm(int port, bool gated = false) {
    TCheckSettings settings;
    settings.PeriodMs = kTestPeriodMs;
    const String portText = Utf8ToString(std::to_string(port));
    // Runs on the poll thread. With `gated`, each read waits for one FGate permit, so a test
    // releases reads one at a time. FReads counts reads started; FReadsDone counts reads finished.
    settings.ReadRow = [this, portText, gated] {
      if (gated) FGate.acquire();
      ++FReads;
      // TDone's destructor runs after the return value of ReadLastAttcClient is built, and also if
      // that call throws, so FReadsDone goes up only once the read is over.
      struct TDone {
        std::atomic<int>& Count;
        ~TDone() { ++Count; }
      } done{FReadsDone};
      return ReadLastAttcClient(u"127.0.0.1", portText);
    };
    FForm = New<TMainForm>(settings);
  }
  // True once the form's thread exists and reports Watching. By then the baseline read has set
  // Data().ID: 1 with one stored row, 0 when the baseline failed.
  bool Watching() {
    return PumpTrayUntil([this] { return FForm->Thread() && FForm->Thread()->Watching(); });
  }
  // `reads` more reads done and handed over (the next one has started).
  bool PumpReads(int reads) {
    // Reads are counted when they start. For example, with FReads at 2 and reads = 3 the target is
    // 6: once the 6th read has started, reads 3 to 5 (and the one running at the call) have
    // finished and handed over their results.
    const int target = FReads + reads + 1;
    return PumpTrayUntil([&] { return FReads >= target; });
  }
  std::vector<String> LogEntries() {
    // Work queued on the pool is run before the files are read, so entries that are still pending
    // are counted too.
    test_support::DrainPool();
    return test_support::FileLogEntriesUnder(FLogs.Path());
  }
  static String TodayGreetingStart() {
    // The greeting's first part: "Wellcome", the row's number and name, and today's date with en
    // dashes, separated by CR. The time " hh:nn" follows it.
    return u"Wellcome\r0007 \u2013 Ali\r" + FormatDateTime(u"yyyy\u2013mm\u2013dd", Now());
  }

  TTrayFolder FLogs{"vantrel-tray-logs"};
  TPrivateBus FBus;
  TVantrelRun FService;
  std::string FSkip;
  // The gate starts with no permits, so a gated read blocks until the test releases one.
  std::counting_semaphore<1000000> FGate{0};
  std::atomic<int> FReads{0};
  std::atomic<int> FReadsDone{0};
  // Declared last, so it is destroyed before the gate and counters that its read lambda uses.
  Owned<TMainForm> FForm;
};

// The baseline takes stored row 1 with no greeting, and three polls show nothing. A capture adds
// row 2, which is greeted once and not again over three more polls. The greeting closes after 10
// s. Once the form is freed, no log entry holds the name or the number.
TEST_F(TrayMainForm, TheStoredRowIsRememberedANewOneGreetedOnceNothingOfThePersonLogged) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  ASSERT_TRUE(FService.StartWithOneRow());
  MakeForm(FService.Port());
  ASSERT_TRUE(Watching());
  EXPECT_EQ(FForm->Thread()->Data().ID, 1);
  ASSERT_TRUE(PumpReads(3));
  EXPECT_TRUE(OpenPopups().empty());
  FService.QueueCapture();
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  ASSERT_TRUE(PumpReads(3));
  const std::vector<String> texts = PopupTexts();
  ASSERT_EQ(texts.size(), 1u);
  const String start = TodayGreetingStart();
  EXPECT_EQ(texts[0].substr(0, start.size()), start);
  EXPECT_EQ(texts[0].size(), start.size() + 6);  // " hh:nn"
  EXPECT_EQ(OpenPopups()[0]->Item()->CloseAfterMs(), 10000u);
  // The form is freed first, so all its log entries are written before they are read.
  FForm.reset();
  for (const String& entry : LogEntries()) {
    EXPECT_EQ(entry.find(u"Ali"), String::npos) << StringToUtf8(entry);
    EXPECT_EQ(entry.find(u"0007"), String::npos) << StringToUtf8(entry);
  }
}

// Two permits let the baseline and the first poll through. Two captures then make rows 2 and 3
// before the next poll is allowed. That one poll reads only the newest row, so a single greeting
// appears for ID 3.
TEST_F(TrayMainForm, TwoTouchesInOnePeriodGreetTheNewestOnly) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  ASSERT_TRUE(FService.StartWithOneRow());
  MakeForm(FService.Port(), true);
  FGate.release(2);  // the baseline and the first poll
  ASSERT_TRUE(Watching());
  // The first poll must have finished before the captures, so that both new rows fall into the one
  // later poll.
  ASSERT_TRUE(PumpTrayUntil([this] { return FReadsDone >= 2; }));
  FService.QueueCapture();
  FService.QueueCapture();
  // Both rows are stored by the service before the poll that reads them is released.
  ASSERT_TRUE(FService.WaitForRow(3));
  FGate.release(1);  // one poll for both rows
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  FGate.release(2);
  // Five reads in all: the baseline, the first poll, the poll for both rows and the two released
  // afterwards. None of them adds a second pop-up.
  ASSERT_TRUE(PumpTrayUntil([this] { return FReads >= 5; }));
  EXPECT_EQ(OpenPopups().size(), 1u);
  EXPECT_EQ(FForm->Thread()->Data().ID, 3);
}

// Reads against a stopped service fail with no pop-up. Restarted on the same port, the service
// serves row 1 again, which equals the remembered ID, so nothing is greeted until a capture makes
// row 2.
TEST_F(TrayMainForm, ServiceDownThenUpSilentThenTheFirstNewRowGreeted) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  ASSERT_TRUE(FService.StartWithOneRow());
  const int port = FService.Port();
  MakeForm(port);
  ASSERT_TRUE(Watching());
  EXPECT_EQ(FService.Stop(), 0);
  ASSERT_TRUE(PumpReads(5));
  EXPECT_TRUE(OpenPopups().empty());
  ASSERT_TRUE(FService.Start(port));
  ASSERT_TRUE(PumpReads(3));
  EXPECT_TRUE(OpenPopups().empty());  // the same row again
  FService.QueueCapture();
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  EXPECT_EQ(FForm->Thread()->Data().ID, 2);
}

// The baseline read fails, so the remembered ID is 0. The first read that succeeds finds row 1,
// which differs from 0, so it is greeted once and not again in three more reads.
TEST_F(TrayMainForm, AFailedBaselineGreetsTheNewestRowOnce) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  ASSERT_TRUE(FService.StartWithOneRow());
  const int port = FService.Port();
  EXPECT_EQ(FService.Stop(), 0);  // running by its unit's state, not answering yet
  MakeForm(port);
  ASSERT_TRUE(Watching());
  EXPECT_EQ(FForm->Thread()->Data().ID, 0);
  ASSERT_TRUE(FService.Start(port));
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  ASSERT_TRUE(PumpReads(3));
  EXPECT_EQ(OpenPopups().size(), 1u);
  EXPECT_EQ(FForm->Thread()->Data().ID, 1);
}

// An inactive unit gives one notice with a close time of 0, which keeps it open, and no read is
// made. Setting the state to running later changes nothing, because the state is checked only
// once.
TEST_F(TrayMainForm, AStoppedServiceGetsOneNoticeThatStaysAndNoConnection) {
  if (!StartBus("loaded inactive dead")) GTEST_SKIP() << FSkip;
  // The port is never read here, so any number works.
  MakeForm(1);
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  PumpTrayFor(500);
  EXPECT_EQ(PopupTexts(), (std::vector<String>{u"VantrelService Not Working :("}));
  EXPECT_EQ(OpenPopups()[0]->Item()->CloseAfterMs(), 0u);
  EXPECT_EQ(FReads, 0);
  FBus.SetState("loaded active running");  // asked once only
  PumpTrayFor(500);
  EXPECT_EQ(FReads, 0);
  EXPECT_EQ(OpenPopups().size(), 1u);
}

// While the unit is activating, nothing is read and no notice appears. The state is asked again,
// and once it is running the baseline silently takes row 1; the captured row 2 is then greeted.
TEST_F(TrayMainForm, AStartingServiceIsAskedAgainUntilItRuns) {
  if (!StartBus("loaded activating start")) GTEST_SKIP() << FSkip;
  ASSERT_TRUE(FService.StartWithOneRow());
  MakeForm(FService.Port());
  PumpTrayFor(500);
  EXPECT_EQ(FReads, 0);
  EXPECT_TRUE(OpenPopups().empty());
  FBus.SetState("loaded active running");
  ASSERT_TRUE(Watching());
  EXPECT_TRUE(OpenPopups().empty());
  FService.QueueCapture();
  ASSERT_TRUE(PumpTrayUntil([] { return !OpenPopups().empty(); }));
  EXPECT_EQ(FForm->Thread()->Data().ID, 2);
}

// The silent listener keeps the baseline's connection in its backlog, so the read blocks on the
// poll thread.
TEST_F(TrayMainForm, AHangingServiceLeavesTheUILoopRunning) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  TSilentListener silent;
  ASSERT_GT(silent.Port(), 0);
  MakeForm(silent.Port());
  ASSERT_TRUE(PumpTrayUntil([this] { return FReads >= 1; }));
  // The baseline's exchange waits for its time-out on the poll thread; the UI thread serves
  // queued calls meanwhile.
  std::atomic<bool> ran{false};
  ForceQueue([&ran] { ran = true; });
  // Waits for whichever comes first. The queued call must run while no read has finished yet,
  // which shows that the UI loop is not held by the blocked read.
  ASSERT_TRUE(PumpTrayUntil([&] { return ran.load() || FReadsDone >= 1; }));
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(FReadsDone, 0);
  ASSERT_TRUE(PumpTrayUntil([this] { return FReadsDone >= 2; }));  // and polling goes on
  EXPECT_TRUE(OpenPopups().empty());
}

// Every read gets a size of 0 and fails, yet polling goes on with no pop-up. The failure is logged
// once, not once per read.
TEST_F(TrayMainForm, ZeroSizeRepliesKeepPollingLoggedOnce) {
  if (!StartBus("loaded active running")) GTEST_SKIP() << FSkip;
  TZeroSizeServer server;
  ASSERT_GT(server.Port(), 0);
  MakeForm(server.Port());
  ASSERT_TRUE(Watching());
  ASSERT_TRUE(PumpReads(5));
  // Each of the reads counted by PumpReads reached the server and got its zero reply.
  EXPECT_GE(server.Answered, 5);
  EXPECT_TRUE(OpenPopups().empty());
  FForm.reset();
  std::vector<String> failures;
  for (const String& entry : LogEntries())
    if (entry.find(u"failed") != String::npos) failures.push_back(entry);
  EXPECT_EQ(failures,
            (std::vector<String>{u"Reading the newest attendance failed: stream size = 0; polling goes on"}));
}

// On the offscreen platform there is no notification area, so the icon is not shown and this is
// logged. "Show Log" shows the form with its log list, which already holds the line logged before
// its window existed. "Quit" ends Application().Run().
TEST_F(TrayMainForm, TheIconsMenuShowsTheLogAndQuits) {
  if (!StartBus("loaded inactive dead")) GTEST_SKIP() << FSkip;
  MakeForm(1);
  EXPECT_EQ(FForm->TrayIcon().Hint(), u"VantrelTray");
  EXPECT_EQ(FForm->TrayIcon().PopupMenu(), &FForm->TrayMenu());
  EXPECT_EQ(FForm->TrayIcon().Icon().Width(), 32);
  EXPECT_FALSE(FForm->IconShown());  // offscreen: no notification area, logged, going on
  ASSERT_EQ(FForm->TrayMenu().Items().Count(), 2);
  EXPECT_EQ(FForm->TrayMenu().Items().Items(0)->Caption(), u"Show Log");
  EXPECT_EQ(FForm->TrayMenu().Items().Items(1)->Caption(), u"Quit");
  EXPECT_FALSE(FForm->Visible());
  FForm->TrayMenu().Items().Items(0)->Click();
  EXPECT_TRUE(FForm->Visible());
  EXPECT_EQ(FForm->Text(), u"Main");
  // The log list fills it, the tray's lines in it (kept by the logger until the list's window came).
  EXPECT_EQ(FForm->LogList().Align(), alClient);
  ASSERT_TRUE(PumpTrayUntil([this] {
    return FForm->LogList().Items().IndexOfText(
               u"The desktop has no notification area; VantrelTray goes on without its icon") >= 0;
  }));
  TMenuItem* quit = FForm->TrayMenu().Items().Items(1);
  // Queued so that the click runs from inside Run's loop, which "Quit" then ends and Run returns.
  ForceQueue([quit] { quit->Click(); });
  Application().Run();  // until "Quit" ends it
  // The notice was shown in the list as well, but the file log holds it exactly once.
  const std::vector<String> entries = LogEntries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(),
                       String(u"The desktop has no notification area; VantrelTray goes on without its icon")),
            1);
}

}  // namespace
