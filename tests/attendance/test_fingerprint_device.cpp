// The fingerprint device over the capture thread and the simulated reader: events of a captured
// finger, the light answer, matching, sharing one capture thread, the grey image, and the
// registry of device classes.
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Exceptions.h"
#include "reader_fixture.h"

namespace vantrel::testing_reader {
namespace {

// What a device raised, on the main thread.
struct TRecorder {
  // One image event copied into plain values, so assertions compare sizes, palette and pixels
  // rather than the device's bitmap object.
  struct TImage {
    int32_t Width = 0, Height = 0, Bits = 0, Quality = 0;
    std::vector<TRGBEntry> Palette;
    std::vector<std::vector<uint8_t>> Rows;
  };
  // Each OnCheck call's template text and quality, in the order the device raised them.
  std::vector<std::pair<String, int32_t>> Checks;
  std::vector<TImage> Images;
  std::vector<String> Infos;
  // Decides the accept flag in OnCheck; by default every template is refused, so a test that never
  // sets it expects the refused blink code.
  std::function<bool(const String&)> Accept = [](const String&) { return false; };

  // Replaces the device's three handlers with lambdas that capture this, so the recorder must
  // outlive every event the device can still raise.
  void Attach(TCustomFingerPrintDevice& device) {
    device.OnImage = [this](TObject*, TGreyBitmap* image, int32_t quality) {
      TImage copy;
      copy.Quality = quality;
      // A null image still adds an entry with its quality and zero sizes, so Images counts events,
      // not bitmaps.
      if (image) {
        copy.Width = image->Width();
        copy.Height = image->Height();
        copy.Bits = image->BitsPerPixel();
        copy.Palette = image->Palette();
        // Each row copies exactly Width bytes from ScanLine, so any bytes past the width are never
        // compared.
        for (int32_t r = 0; r < image->Height(); ++r)
          copy.Rows.emplace_back(image->ScanLine(r), image->ScanLine(r) + image->Width());
      }
      Images.push_back(std::move(copy));
    };
    device.OnInfo = [this](TObject*, const String& text) { Infos.push_back(text); };
    // accept is an out-parameter; the device reads it after the handler returns.
    device.OnCheck = [this](TObject*, const String& templ, int32_t quality, bool& accept) {
      Checks.emplace_back(templ, quality);
      accept = Accept(templ);
    };
  }
};

// Builds the expected (code, value) pairs: a fixed opening pair at code 104, then an on (1) and
// off (0) pair per blink at the given code. Sequence(103, 3) gives 2 + 3 × 2 = 8 pairs, which is
// why tests wait for 8 signal lines per finger.
std::vector<std::pair<int, int>> Sequence(int code, int blinks) {
  std::vector<std::pair<int, int>> sequence = {{104, 1}, {104, 0}};
  for (int i = 0; i < blinks; ++i) {
    sequence.emplace_back(code, 1);
    sequence.emplace_back(code, 0);
  }
  return sequence;
}

class FingerPrintDevice : public ReaderTest {
 protected:
  // Drops the timestamps of the recorded signal lines, so sequences compare by code and value
  // alone.
  std::vector<std::pair<int, int>> SignalPairs() const {
    std::vector<std::pair<int, int>> pairs;
    for (const TSignalLine& s : Signals()) pairs.emplace_back(s.Code, s.Value);
    return pairs;
  }
  // The reader is open and its match cache made.
  bool WaitReaderOpen() {
    // The first acquire call that returned kSimNoFinger shows the capture loop is already polling
    // an open reader.
    return PumpUntil([&] { return CountCalls("ZKFPM_AcquireFingerprint", kSimNoFinger) >= 1; });
  }
};

TEST_F(FingerPrintDevice, OneQueuedCaptureGivesExactlyOneCheck) {
  auto device = New<TZKDLLFingerPrintDevice>();
  TRecorder rec;
  rec.Attach(*device);
  // Queued before Connect, so the first poll after the reader opens finds it.
  QueueCapture("001", {0x01, 0x02, 0x03});
  ASSERT_TRUE(device->Connect());
  // Waits for the check and all eight signals together, since the signals follow the answer to the
  // check.
  ASSERT_TRUE(PumpUntil([&] { return rec.Checks.size() == 1 && Signals().size() == 8; }));
  // Several more polls find the queue empty: still one check.
  const size_t empty = CountCalls("ZKFPM_AcquireFingerprint", kSimNoFinger);
  // Three further empty polls after the handled finger show the queued capture was consumed once
  // and not handed on again.
  ASSERT_TRUE(PumpUntil([&] { return CountCalls("ZKFPM_AcquireFingerprint", kSimNoFinger) >= empty + 3; }));

  // The quality the simulated reader reports for a capture reaches both the check and the image
  // event.
  EXPECT_EQ(rec.Checks, (std::vector<std::pair<String, int32_t>>{{u"AQID", 80}}));
  ASSERT_EQ(rec.Images.size(), 1u);
  EXPECT_EQ(rec.Images[0].Quality, 80);
  EXPECT_EQ(rec.Infos, std::vector<String>{u"[ZKDLLFingerPrintDevice] .... Connected"});
  EXPECT_EQ(device->RegisterData(), u"AQID");
  EXPECT_TRUE(device->IsActive());
  EXPECT_EQ(device->Name(), u"ZKDLLFingerPrintDevice");
  // Accept is left at its default, which refuses the template, so the three blinks use code 103.
  EXPECT_EQ(SignalPairs(), Sequence(103, 3));  // not accepted: red
}

TEST_F(FingerPrintDevice, AnsweredWithOneBeepAndThreeBlinksAtTheServicePauses) {
  struct TCase {
    bool Accept;
    int Code;
  };
  SetZKTimings([] {
    TZKTimings timings;  // the service's pauses
    timings.Interval = 2;
    return timings;
  }());
  // Each case answers the check one way, and the expected blink code follows that answer: 102 when
  // accepted, 103 when refused.
  for (const TCase c : {TCase{true, 102}, TCase{false, 103}}) {
    SCOPED_TRACE(c.Code);
    ResetReader();
    std::error_code ec;
    // Removing the signals log makes Signals() start empty for this case, so the wait for 8 lines
    // is not met by the previous case's lines.
    fs::remove(FDir / "signals.log", ec);
    auto device = New<TZKDLLFingerPrintDevice>();
    TRecorder rec;
    rec.Attach(*device);
    rec.Accept = [&](const String&) { return c.Accept; };
    QueueCapture(c.Accept ? "yes" : "no", {0x07});
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(PumpUntil([&] { return Signals().size() == 8; }));
    EXPECT_EQ(SignalPairs(), Sequence(c.Code, 3));
    // At least the pauses: beeper 100 ms; then each blink 100 ms off, 200 ms on.
    const std::vector<TSignalLine> s = Signals();
    // Micros is in microseconds, so 100000 is the 100 ms pause between the two lines of the
    // opening pair.
    EXPECT_GE(s[1].Micros - s[0].Micros, 100000);
    // i walks the on lines at 2, 4 and 6: s[i] - s[i-1] is the off pause before each blink and
    // s[i+1] - s[i] its on time; with 8 lines, i + 1 reaches 7 at most.
    for (size_t i = 2; i < s.size(); i += 2) {
      EXPECT_GE(s[i].Micros - s[i - 1].Micros, 100000) << i;
      EXPECT_GE(s[i + 1].Micros - s[i].Micros, 200000) << i;
    }
  }
}

TEST_F(FingerPrintDevice, VerifyMatchesAboveSixtyUnderTheReaderLock) {
  auto device = New<TZKDLLFingerPrintDevice>();
  // Before Connect no capture thread runs, so Verify refuses even identical templates.
  EXPECT_FALSE(device->Verify(u"AQID", u"AQID"));  // no capture thread
  ASSERT_TRUE(device->Connect());
  // Matching starts only once the reader is open, since every case below with two non-empty
  // templates expects one ZKFPM_MatchFinger call.
  ASSERT_TRUE(WaitReaderOpen());
  struct TCase {
    const char16_t* Stored;
    const char16_t* Fresh;
    bool Match;
    long Score;  // nothing when the reader is not asked
  };
  // Score is the result of the one match call a case makes; a match needs a score above 60, so 60
  // fails and 61 passes, while -1 marks a case that must not call the reader.
  const TCase cases[] = {
      {u"AQID", u"cGluOjYwOgECAw==", false, 60},  // "pin:60:" 01 02 03
      {u"AQID", u"cGluOjYxOgECAw==", true, 61},   // "pin:61:" 01 02 03
      {u"AQID", u"AQID", true, 100},
      {u"CQ==", u"AQID", false, 0},  // the same new template against another enrolled one
      {u"AQID", u"AQI=", false, 0},
      {u"AQID", u"AQID", true, 100},  // back to an earlier new template
      {u"", u"AQID", false, -1},
      {u"AQID", u"", false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Fresh));
    // Counting the calls before and after each Verify isolates the single call that case may add.
    const size_t before = Calls("ZKFPM_MatchFinger").size();
    EXPECT_EQ(device->Verify(c.Stored, c.Fresh), c.Match);
    const std::vector<TCallLine> matches = Calls("ZKFPM_MatchFinger");
    if (c.Score < 0) {
      EXPECT_EQ(matches.size(), before);  // an empty template never reaches the reader
    } else {
      ASSERT_EQ(matches.size(), before + 1);
      EXPECT_EQ(matches.back().Result, c.Score);
    }
  }
  // A template that does not match is an ordinary outcome, not a failure for the file log.
  for (const String& entry : FileLogEntries())
    EXPECT_EQ(entry.find(u"Match"), String::npos) << StringToUtf8(entry);
}

TEST_F(FingerPrintDevice, SecondDeviceSharesTheRunningCaptureThread) {
  auto first = New<TZKDLLFingerPrintDevice>();
  auto second = New<TZKDLLFingerPrintDevice>();
  TRecorder one;
  TRecorder two;
  one.Attach(*first);
  two.Attach(*second);
  ASSERT_TRUE(first->Connect());
  ASSERT_TRUE(second->Connect());  // the thread runs: nothing new is started
  EXPECT_EQ(two.Infos, std::vector<String>{u"[ZKDLLFingerPrintDevice] .... Connected"});
  QueueCapture("001", {0x01, 0x02, 0x03});
  ASSERT_TRUE(PumpUntil([&] { return one.Checks.size() == 1 && Signals().size() == 8; }));
  EXPECT_TRUE(two.Checks.empty());  // the running thread keeps the handler it was started with
  // One Init and one OpenDevice call show the second Connect reused the reader opened by the first
  // device's thread.
  EXPECT_EQ(Calls("ZKFPM_Init").size(), 1u);
  EXPECT_EQ(CountCalls("ZKFPM_OpenDevice", 1), 1u);
  EXPECT_EQ(Calls("ZKFPM_OpenDevice").size(), 1u);

  second->Disconnect();  // stops the thread, whichever device started it
  EXPECT_FALSE(IsCapturing());
  EXPECT_FALSE(first->IsActive());
  // Exactly one close call, and it returned 0.
  EXPECT_EQ(CountCalls("ZKFPM_CloseDevice", 0), 1u);
}

TEST_F(FingerPrintDevice, FiveHundredMatchesWhileCapturingNeverEnterTheLibraryTogether) {
  WriteConfig("hold_us=100\n");  // each call stays inside 0.1 ms, so a missing lock would show
  auto device = New<TZKDLLFingerPrintDevice>();
  TRecorder rec;
  rec.Attach(*device);
  // Accept calls Verify from inside OnCheck on the main thread, so matches come from the main
  // thread and from the worker below at once.
  rec.Accept = [&](const String& templ) {
    return device->Verify(u"AQID", templ);
  };  // a match on the main thread
  constexpr int kCaptures = 20;
  for (int i = 0; i < kCaptures; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "%03d", i);
    // Odd indices queue the same bytes as the first test, whose template matches the stored one;
    // even indices queue other bytes, so 10 of the 20 captures are accepted.
    QueueCapture(name, i % 2 ? std::vector<uint8_t>{0x01, 0x02, 0x03} : std::vector<uint8_t>{0x09});
  }
  ASSERT_TRUE(device->Connect());
  ASSERT_TRUE(WaitReaderOpen());

  std::atomic<bool> done{false};
  std::atomic<int> matched{0};
  std::thread worker([&] {
    // Odd i compares identical templates and even i a different stored one, so exactly 250 of the
    // 500 calls match; each bool result adds 0 or 1.
    for (int i = 0; i < 500; ++i) matched += device->Verify(i % 2 ? u"AQID" : u"CQ==", u"AQID");
    done.store(true);
  });
  // Waits for the worker, all 20 checks and 20 × 8 = 160 signal lines together.
  const bool finished = PumpUntil(
      [&] { return done.load() && rec.Checks.size() == kCaptures && Signals().size() == kCaptures * 8; });
  // Joined before asserting, so a failed wait never ends the test with the worker still running.
  worker.join();
  ASSERT_TRUE(finished);

  EXPECT_EQ(matched.load(), 250);
  size_t green = 0;
  for (const TSignalLine& s : Signals()) green += s.Code == 102 && s.Value == 1;
  // Each accepted finger gives three on lines at code 102: 10 × 3 = 30.
  EXPECT_EQ(green, (kCaptures / 2) * 3u);
  // At least 500 worker calls plus one per capture from the OnCheck handler.
  EXPECT_GE(Calls("ZKFPM_MatchFinger").size(), 500u + kCaptures);
  // Overlap marks a call that entered the library while another call was still inside; any one
  // fails the test.
  for (const TCallLine& call : Calls()) ASSERT_FALSE(call.Overlap) << call.Name << " at " << call.Micros;
}

TEST_F(FingerPrintDevice, ImageIsAnEightBitGreyBitmapRowByRow) {
  WriteConfig("width=4\nheight=3\n");
  std::vector<uint8_t> image(12);
  // Pixel values 0x10 to 0x1B in row order, so row r holds 0x10 + 4r through 0x13 + 4r.
  for (uint8_t i = 0; i < 12; ++i) image[i] = static_cast<uint8_t>(0x10 + i);
  QueueCapture("001", {0x05}, &image);
  auto device = New<TZKDLLFingerPrintDevice>();
  TRecorder rec;
  rec.Attach(*device);
  ASSERT_TRUE(device->Connect());
  ASSERT_TRUE(PumpUntil([&] { return rec.Images.size() == 1; }));

  const TRecorder::TImage& got = rec.Images[0];
  EXPECT_EQ(got.Width, 4);
  EXPECT_EQ(got.Height, 3);
  EXPECT_EQ(got.Bits, 8);
  ASSERT_EQ(got.Palette.size(), 256u);
  // The palette is a linear grey ramp: entry i has all three channels equal to i.
  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<uint8_t>(i);
    EXPECT_EQ(got.Palette[size_t(i)], (TRGBEntry{grey, grey, grey})) << i;
  }
  const std::vector<std::vector<uint8_t>> rows = {
      {0x10, 0x11, 0x12, 0x13}, {0x14, 0x15, 0x16, 0x17}, {0x18, 0x19, 0x1A, 0x1B}};
  EXPECT_EQ(got.Rows, rows);
}

TEST_F(FingerPrintDevice, TemplateIsHandedOnExactlyAsLongAsTheLibrarySays) {
  QueueCapture("a", std::vector<uint8_t>(2048, 0x00));  // fills the buffer exactly
  QueueCapture("b", std::vector<uint8_t>(2049, 0x00));  // does not fit: no capture
  QueueCapture("c", {0x01});
  auto device = New<TZKDLLFingerPrintDevice>();
  TRecorder rec;
  rec.Attach(*device);
  ASSERT_TRUE(device->Connect());
  // Only two checks arrive, since the capture that does not fit is dropped.
  ASSERT_TRUE(PumpUntil([&] { return rec.Checks.size() == 2 && Signals().size() == 16; }));
  ASSERT_EQ(rec.Checks.size(), 2u);
  // 2048 bytes are 682 full three-byte groups, giving 2728 characters, and a last group of two
  // bytes, giving four characters with one padding sign: 2732 in all.
  EXPECT_EQ(rec.Checks[0].first, String(2728, u'A') + u"AAA=");  // 2048 zero bytes
  EXPECT_EQ(rec.Checks[1].first, u"AQ==");
  // The oversized capture shows as exactly one acquire call that returned kSimTooSmall.
  EXPECT_EQ(CountCalls("ZKFPM_AcquireFingerprint", kSimTooSmall), 1u);
}

// Mended: an error raised while a finger was handled used to leave the handler before the
// lights and end in the platform's handler. Now it is written to the file log and the touch is
// signalled red; the next finger is handled as usual.
TEST_F(FingerPrintDevice, ErrorWhileHandlingAFingerIsLoggedAndSignalledRed) {
  struct TCase {
    const char* Name;
    std::function<void()> Raise;
    const char16_t* Entry;
  };
  const TCase cases[] = {
      {"framework exception", [] { throw Exception(u"database gone"); },
       u"[ZKDLLFingerPrintDevice] Exception: [database gone]"},
      {"standard exception", [] { throw std::runtime_error("disk full"); },
       u"[ZKDLLFingerPrintDevice] Exception: [disk full]"},
      {"anything else", [] { throw 42; }, u"[ZKDLLFingerPrintDevice] Exception: [unknown error]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetReader();
    std::error_code ec;
    fs::remove(FDir / "signals.log", ec);
    fs::remove_all(FDir / "logs", ec);
    QueueCapture("a", {0x01});
    QueueCapture("b", {0x02});
    auto device = New<TZKDLLFingerPrintDevice>();
    // Counts every OnCheck call; only the first raises, so the second finger shows the handler
    // still runs afterwards.
    int checks = 0;
    device->OnCheck = [&](TObject*, const String&, int32_t, bool& accept) {
      // accept is set to true before raising, yet the first finger is signalled with 103, so the
      // error decides the signal, not the answer.
      accept = true;
      if (++checks == 1) c.Raise();
    };
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(PumpUntil([&] { return checks == 2 && Signals().size() == 16; }));
    // Red blinks for the first finger, whose handler raised, then green blinks for the accepted
    // second finger.
    std::vector<std::pair<int, int>> expected = Sequence(103, 3);
    const std::vector<std::pair<int, int>> accepted = Sequence(102, 3);
    expected.insert(expected.end(), accepted.begin(), accepted.end());
    EXPECT_EQ(SignalPairs(), expected);
    EXPECT_TRUE(FileLogHas(c.Entry));
    // Capture goes on after the error.
    EXPECT_TRUE(IsCapturing());
  }
}

TEST_F(FingerPrintDevice, RegistryFindsCreatesAndConnectsByName) {
  TFingerPrintDevices* devices = FingerPrintDevices();
  ASSERT_NE(devices, nullptr);
  ASSERT_GE(devices->Count(), 1);
  EXPECT_EQ(devices->Items(0).ClassName, u"TZKDLLFingerPrintDevice");
  // An index equal to Count is out of range and throws EListError.
  EXPECT_THROW(devices->Items(devices->Count()), EListError);

  struct TFindCase {
    const char16_t* Name;
    bool Found;
  };
  // Find matches only the exact name without the T prefix: the class name, the empty name and the
  // lower-case spelling all fail.
  for (const TFindCase c :
       {TFindCase{u"ZKDLLFingerPrintDevice", true}, TFindCase{u"", false},
        TFindCase{u"TZKDLLFingerPrintDevice", false}, TFindCase{u"zkdllfingerprintdevice", false}}) {
    const TFingerPrintDeviceClass* found = devices->Find(c.Name);
    EXPECT_EQ(found != nullptr, c.Found) << StringToUtf8(c.Name);
    if (found) {
      EXPECT_EQ(found->Name(), u"ZKDLLFingerPrintDevice");
      EXPECT_EQ(found->Title(), u"ZKDLLFingerPrintDevice");
    }
  }
  // An unknown name gives null rather than throwing.
  EXPECT_EQ(devices->CreateDevice(u"Nothing"), nullptr);
  auto created = devices->CreateDevice(u"ZKDLLFingerPrintDevice");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Name(), u"ZKDLLFingerPrintDevice");
  EXPECT_FALSE(created->IsActive());  // created disconnected
  created.reset();

  // No device is selected at first, and the registry is then inactive.
  EXPECT_EQ(devices->DeviceName(), u"");
  EXPECT_FALSE(devices->IsActive());
  // Setting a known name creates and connects that device.
  devices->SetDeviceName(u"ZKDLLFingerPrintDevice");
  EXPECT_EQ(devices->DeviceName(), u"ZKDLLFingerPrintDevice");
  EXPECT_TRUE(devices->IsActive());  // connected
  devices->SetDeviceName(u"");       // frees the device, which stops capture
  EXPECT_EQ(devices->Device(), nullptr);
  EXPECT_FALSE(IsCapturing());
}

}  // namespace
}  // namespace vantrel::testing_reader
