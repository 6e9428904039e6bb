// The reader and the capture thread over the simulated reader: how the thread starts, polls, ends
// by itself and is stopped, what it tells the main thread, where reader failures are written, and
// the light and beeper sequence.
#include <algorithm>
#include <atomic>
#include <thread>

#include "reader_fixture.h"

namespace vantrel::testing_reader {
namespace {

// A capture thread that records what it hands to the main thread.
class TProbeThread : public TZKThread {
 public:
  using TZKThread::TZKThread;

  struct TStatus {
    TZKStatus Status;
    bool ReaderLockFree;  // could the handler have taken the reader lock?
  };
  // Main thread only.
  std::vector<TStatus> Statuses;
  std::vector<std::pair<int32_t, String>> Logs;
  std::vector<TBytes> Templates;

 protected:
  void DoChanged(TZKStatus status) override {
    const bool free = ZKReaderLock().try_lock();
    if (free) ZKReaderLock().unlock();
    Statuses.push_back({status, free});
  }
  void DoLog(int32_t code, const String& text) override { Logs.emplace_back(code, text); }
  void DoDataAvailable(TZKFinger*, TGreyBitmapPtr&, const TBytes& templ) override {
    Templates.push_back(templ);
  }
};

using CaptureThread = ReaderTest;

TEST_F(CaptureThread, WithoutAReaderTheThreadEndsAtOnceAndReportsEachStep) {
  WriteConfig("devices=0\n");
  auto thread = New<TProbeThread>(ZKFingerClass<TZKFP>(), TZKOptions{});
  EXPECT_EQ(thread->Interval(), 2u);
  thread->Start();
  ASSERT_TRUE(PumpUntil([&] { return thread->Ended() && thread->Logs.size() == 4; }));
  thread->WaitFor();
  const std::vector<std::pair<int32_t, String>> logs = {{0, u"ZKThread Initializing..."},
                                                        {-6, u"Can not open device"},
                                                        {0, u"ZKThread Initialized"},
                                                        {0, u"ZKThread Stopped"}};
  EXPECT_EQ(thread->Logs, logs);
  ASSERT_EQ(thread->Statuses.size(), 1u);
  EXPECT_EQ(thread->Statuses[0].Status, zksInitialized);
  EXPECT_TRUE(FileLogHas(u"ZKFP: Can not open device [-6]"));
}

// Mended: the status after initialisation used to be handed over while the capture thread still
// held the reader lock, so a handler that matched a template deadlocked.
TEST_F(CaptureThread, StatusesReachTheMainThreadWithTheReaderLockFree) {
  QueueCapture("001", {1, 2, 3});
  auto thread = New<TProbeThread>(ZKFingerClass<TZKFP>(), TZKOptions{});
  thread->Start();
  ASSERT_TRUE(PumpUntil([&] { return thread->Templates.size() == 1 && thread->Statuses.size() >= 4; }));
  thread->Terminate();
  thread->WaitFor();
  CheckSynchronize(0);

  ASSERT_GE(thread->Statuses.size(), 4u);
  EXPECT_EQ(thread->Statuses[0].Status, zksInitialized);
  size_t fingers = 0;
  for (size_t i = 0; i < thread->Statuses.size(); ++i) {
    EXPECT_TRUE(thread->Statuses[i].ReaderLockFree) << i;
    if (i > 0) {
      EXPECT_TRUE(thread->Statuses[i].Status == zksEmpty || thread->Statuses[i].Status == zksFingerIn);
    }
    fingers += thread->Statuses[i].Status == zksFingerIn;
  }
  EXPECT_EQ(fingers, 1u);
  EXPECT_EQ(thread->Templates, std::vector<TBytes>{TBytes({1, 2, 3})});
}

// Mended: terminating used to close the device on the terminating thread, at once, while the
// capture thread or a match could be inside the library. Now the capture thread closes it after
// its loop, under the reader lock.
TEST_F(CaptureThread, StoppingFromAnotherThreadLeavesTheCloseToTheCaptureThread) {
  WriteConfig("hold_us=5000\n");  // every call stays inside 5 ms
  auto device = New<TZKDLLFingerPrintDevice>();
  ASSERT_TRUE(device->Connect());
  ASSERT_TRUE(PumpUntil([&] { return CountCalls("ZKFPM_AcquireFingerprint", kSimNoFinger) >= 2; }));

  std::atomic<bool> stopped{false};
  long stopper = 0;
  std::thread worker([&] {
    stopper = static_cast<long>(CurrentThreadID());
    StopCapture();
    stopped.store(true);
  });
  // Meanwhile the main thread keeps matching and serving the capture thread's deliveries.
  while (!stopped.load()) {
    device->Verify(u"AQID", u"AQID");
    CheckSynchronize(1);
  }
  worker.join();
  EXPECT_FALSE(IsCapturing());

  const std::vector<TCallLine> calls = Calls();
  const std::vector<TCallLine> closes = Calls("ZKFPM_CloseDevice");
  const std::vector<TCallLine> acquires = Calls("ZKFPM_AcquireFingerprint");
  ASSERT_EQ(closes.size(), 1u);
  ASSERT_FALSE(acquires.empty());
  EXPECT_EQ(closes[0].Result, 0);
  EXPECT_EQ(closes[0].Thread, acquires[0].Thread);  // the capture thread
  EXPECT_NE(closes[0].Thread, stopper);
  EXPECT_NE(closes[0].Thread, static_cast<long>(CurrentThreadID()));
  EXPECT_EQ(CountCalls("ZKFPM_CloseDBCache", 0), 1u);
  EXPECT_GE(closes[0].Micros, acquires.back().Micros);
  for (const TCallLine& call : calls) EXPECT_FALSE(call.Overlap) << call.Name;
  // Nothing reached the library after it was closed.
  for (const TCallLine& call : calls) EXPECT_NE(call.Result, kSimHandle) << call.Name;
}

struct TEndCase {
  const char* Name;
  const char* Config;              // nullptr: no config file
  bool Folder;                     // the reader folder is set
  const char* Library;             // "" the simulated library, "missing", "incomplete"
  const char16_t* Entry;           // the file-log entry that says why
  const char16_t* Next = nullptr;  // the entry right after it, if one must follow
};

TEST_F(CaptureThread, WithoutAWorkingReaderCaptureEndsAndTheFileLogSaysWhy) {
  const TEndCase cases[] = {
      {"no reader", "devices=0\n", true, "", u"ZKFP: Can not open device [-6]"},
      {"reader does not open", "open=fail\n", true, "", u"ZKFP: Can not open device [-6]"},
      {"no reader folder", nullptr, false, "", u"ZKFP: Can not open device [-6]"},
      {"init fails", "init=fail\n", true, "", u"ZKFP: Init ZKFPM fail -1 [-1]"},
      {"no library", nullptr, true, "missing",
       u"ZKThread: Can not load library \"libzkfp.dll\". Check your installation.",
       u"ZKThread: tried <dir>/none/libzkfp.so: cannot open shared object file: No such file or directory"},
      {"library without an entry point", nullptr, true, "incomplete",
       u"ZKThread: ZKFPM_DBMatch not found in libzkfp.dll"},
  };
  for (const TEndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetReader();
    std::error_code ec;
    fs::remove(FDir / "zkfp.conf", ec);
    fs::remove_all(FDir / "logs", ec);
    if (c.Config) WriteConfig(c.Config);
    if (c.Folder)
      ::setenv(kSimVariable, FDir.c_str(), 1);
    else
      ::unsetenv(kSimVariable);
    const std::string library = c.Library;
    TquLibrary::SetPathOverride(u"libzkfp.dll", library == "missing" ? (FDir / "none" / "libzkfp.so").string()
                                                : library == "incomplete" ? VANTREL_ZKFP_INCOMPLETE_PATH
                                                                          : VANTREL_ZKFP_PATH);
    auto device = New<TZKDLLFingerPrintDevice>();
    std::vector<String> infos;
    device->OnInfo = [&](TObject*, const String& text) { infos.push_back(text); };
    EXPECT_TRUE(device->Connect());  // the thread exists before the reader is tried
    EXPECT_EQ(infos, std::vector<String>{u"[ZKDLLFingerPrintDevice] .... Connected"});
    EXPECT_TRUE(PumpUntil([] { return !IsCapturing(); }));
    EXPECT_FALSE(device->IsActive());
    EXPECT_FALSE(device->Verify(u"AQID", u"AQID"));
    const auto text = [&](String entry) {
      if (const size_t at = entry.find(u"<dir>"); at != String::npos)
        entry.replace(at, 5, Utf8ToString(FDir.string()));
      return entry;
    };
    const std::vector<String> entries = FileLogEntries();
    const auto found = std::find(entries.begin(), entries.end(), text(c.Entry));
    ASSERT_NE(found, entries.end()) << StringToUtf8(text(c.Entry));
    if (c.Next) {
      ASSERT_NE(found + 1, entries.end());
      EXPECT_EQ(found[1], text(c.Next));
    }
  }
}

struct TLastingCase {
  const char* Name;
  const char* Config;
  const char* PollCall;  // the call made on every poll
  long PollResult;
  const char16_t* Entry;
};

// A failure that does not end capture is written once, not once per poll.
TEST_F(CaptureThread, LastingReaderFailuresAreWrittenOnce) {
  const TLastingCase cases[] = {
      {"match cache", "dbcache=fail\n", "ZKFPM_AcquireFingerprint", kSimNoFinger,
       u"ZKFP: Can not open DBCache [-6]"},
      {"image width", "width_read=fail\n", "ZKFPM_GetParameters", kSimFail,
       u"ZKFP: Error GetImage Width [-1]"},
      {"image height", "height_read=fail\n", "ZKFPM_GetParameters", kSimFail,
       u"ZKFP: Error GetImage Height [-1]"},
  };
  for (const TLastingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetReader();
    std::error_code ec;
    fs::remove(FDir / "calls.log", ec);
    fs::remove_all(FDir / "logs", ec);
    WriteConfig(c.Config);
    auto device = New<TZKDLLFingerPrintDevice>();
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(PumpUntil([&] { return CountCalls(c.PollCall, c.PollResult) >= 6; }));
    EXPECT_TRUE(IsCapturing());
    size_t written = 0;
    for (const String& entry : FileLogEntries()) written += entry == c.Entry;
    EXPECT_EQ(written, 1u);
  }
}

struct TLightCase {
  TZKLight Color;
  int32_t Count;
  int Code;
  int Blinks;
};

TEST_F(CaptureThread, LightBeepsOnceThenBlinksCountTimes) {
  const TLightCase cases[] = {
      {zlWhite, 0, 101, 1},  // a count of 0 blinks once
      {zlGreen, 1, 102, 1},
      {zlRed, 3, 103, 3},
      {zlGreen, 3, 102, 3},
  };
  auto reader = New<TZKFP>();
  {
    std::lock_guard<std::mutex> guard(ZKReaderLock());
    ASSERT_TRUE(reader->Initialize());
    reader->Connect(0);
  }
  ASSERT_TRUE(reader->Connected());
  for (const TLightCase& c : cases) {
    SCOPED_TRACE(c.Count);
    std::error_code ec;
    fs::remove(FDir / "signals.log", ec);
    reader->Light(c.Color, c.Count);
    std::vector<std::pair<int, int>> expected = {{104, 1}, {104, 0}};
    for (int i = 0; i < c.Blinks; ++i) {
      expected.emplace_back(c.Code, 1);
      expected.emplace_back(c.Code, 0);
    }
    std::vector<std::pair<int, int>> signals;
    for (const TSignalLine& s : Signals()) signals.emplace_back(s.Code, s.Value);
    EXPECT_EQ(signals, expected);
  }
  {
    std::lock_guard<std::mutex> guard(ZKReaderLock());
    reader->Disconnect();
  }
  // Without an open device nothing reaches the library.
  std::error_code ec;
  fs::remove(FDir / "signals.log", ec);
  const size_t calls = Calls().size();
  reader->Light(zlGreen, 3);
  EXPECT_TRUE(Signals().empty());
  EXPECT_EQ(Calls().size(), calls);
}

}  // namespace
}  // namespace vantrel::testing_reader
