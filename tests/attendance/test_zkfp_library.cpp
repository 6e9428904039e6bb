// The reader binding over the simulated reader library, and the simulated library itself: its
// exports, its config file, its capture queue, its scores and its logs.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/Exceptions.h"
#include "reader_fixture.h"

namespace vantrel::testing_reader {
namespace {

// The table of the reader library: every entry point the binding requires.
const std::vector<String> kEntryPoints = {u"ZKFPM_Init",
                                          u"ZKFPM_Terminate",
                                          u"ZKFPM_GetDeviceCount",
                                          u"ZKFPM_OpenDevice",
                                          u"ZKFPM_CloseDevice",
                                          u"ZKFPM_SetParameters",
                                          u"ZKFPM_GetParameters",
                                          u"ZKFPM_AcquireFingerprint",
                                          u"ZKFPM_AcquireFingerprintImage",
                                          u"ZKFPM_CreateDBCache",
                                          u"ZKFPM_DBInit",
                                          u"ZKFPM_CloseDBCache",
                                          u"ZKFPM_DBFree",
                                          u"ZKFPM_DBSetParameter",
                                          u"ZKFPM_DBGetParameter",
                                          u"ZKFPM_GenRegTemplate",
                                          u"ZKFPM_DBMerge",
                                          u"ZKFPM_AddRegTemplateToDBCache",
                                          u"ZKFPM_DBAdd",
                                          u"ZKFPM_DelRegTemplateFromDBCache",
                                          u"ZKFPM_DBDel",
                                          u"ZKFPM_ClearDBCache",
                                          u"ZKFPM_DBClear",
                                          u"ZKFPM_GetDBCacheCount",
                                          u"ZKFPM_DBCount",
                                          u"ZKFPM_Identify",
                                          u"ZKFPM_DBIdentify",
                                          u"ZKFPM_MatchFinger",
                                          u"ZKFPM_DBMatch",
                                          u"ZKFPM_ExtractFromImage",
                                          u"ZKFPM_Base64ToBlob",
                                          u"ZKFPM_BlobToBase64",
                                          u"ZKFPM_VerifyByID",
                                          u"ZKFPM_GetLastExtractImage",
                                          u"ZKFPM_GetCaptureParams",
                                          u"ZKFPM_GetCaptureParamsEx"};

// Fixture for the reader tests; its only addition is a load helper that the tests call before they
// use any entry point pointer.
class ZkfpLibraryTest : public ReaderTest {
 protected:
  // The load runs under ZKReaderLock, so it never overlaps other users of the reader binding.
  // ASSERT_EQ ends the calling test at once if the load state is not lsInit.
  void Load() {
    std::lock_guard<std::mutex> guard(ZKReaderLock());
    ASSERT_EQ(ZkfpLibrary()->Load(), lsInit);
  }
};

// The test checks the list from two sides. The binding's list must equal kEntryPoints, order
// included. The shared object must export every one of those names.
TEST_F(ZkfpLibraryTest, SimulatedLibraryExportsEveryEntryPointAndTheBindingTakesThemAll) {
  EXPECT_EQ(ZkfpEntryPointNames(), kEntryPoints);
  // The library is opened directly, without the binding. RTLD_NOW resolves every symbol when the
  // library is opened, so a bad build fails here rather than at the first call.
  void* handle = ::dlopen(VANTREL_ZKFP_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  for (const String& name : kEntryPoints) {
    EXPECT_NE(::dlsym(handle, StringToUtf8(name).c_str()), nullptr) << StringToUtf8(name);
  }
  ::dlclose(handle);

  // Loading through the binding reports the library under its logical name. An empty InvalidNames
  // means no entry point failed to bind. The first, a middle and the last pointer are then checked
  // to be set.
  Load();
  EXPECT_EQ(ZkfpLibrary()->LibraryName(), u"libzkfp.dll");
  EXPECT_EQ(ZkfpLibrary()->InvalidNames(), u"");
  EXPECT_NE(ZKFPM_Init, nullptr);
  EXPECT_NE(ZKFPM_MatchFinger, nullptr);
  EXPECT_NE(ZKFPM_GetCaptureParamsEx, nullptr);
}

TEST_F(ZkfpLibraryTest, LibraryWithoutOneEntryPointFailsToLoadAndNamesIt) {
  // The override points the logical name at a build that lacks one export. Load must then raise an
  // exception that names that export and the library.
  TquLibrary::SetPathOverride(u"libzkfp.dll", VANTREL_ZKFP_INCOMPLETE_PATH);
  std::lock_guard<std::mutex> guard(ZKReaderLock());
  try {
    ZkfpLibrary()->Load();
    // This line is reached only if Load returned instead of raising.
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"ZKFPM_DBMatch not found in libzkfp.dll");
  }
  // After a failed load the binding reports itself unloaded, and the pointers it had already bound
  // are null again.
  EXPECT_FALSE(ZkfpLibrary()->IsLoaded());
  EXPECT_EQ(ZKFPM_Init, nullptr);  // nothing stays half-bound
  EXPECT_EQ(ZKFPM_MatchFinger, nullptr);
}

TEST_F(ZkfpLibraryTest, MissingLibraryRaisesTheInstallationMessage) {
  // The override points at a path that does not exist. The message therefore carries the logical
  // name, the tried path and the loader's own error text.
  TquLibrary::SetPathOverride(u"libzkfp.dll", (FDir / "nowhere" / "libzkfp.so").string());
  std::lock_guard<std::mutex> guard(ZKReaderLock());
  try {
    ZkfpLibrary()->Load();
    FAIL() << "loaded";
  } catch (const EInOutError& e) {
    // The Linux file it tried is named.
    EXPECT_EQ(e.Message(),
              u"Can not load library \"libzkfp.dll\" (" +
                  Utf8ToString((FDir / "nowhere" / "libzkfp.so").string()) +
                  u": cannot open shared object file: No such file or directory). Check your installation.");
  }
}

// ---- the simulated reader, called through the binding ---------------------------------------------

struct TConfigCase {
  // The case label, shown by SCOPED_TRACE when an expectation fails.
  const char* Name;
  const char* Config;  // nullptr: no config file
  // The expected result of ZKFPM_Init for this config.
  int32_t Init;
  // The expected result of ZKFPM_GetDeviceCount.
  int32_t Devices;
  // Whether ZKFPM_OpenDevice(0) should give a non-null handle.
  bool Opens;
  // Whether ZKFPM_DBInit should give a non-null cache.
  bool CacheOpens;
  // The results of ZKFPM_GetParameters for codes 1 and 2, and the 16-bit value read back when the
  // result is 0.
  int32_t WidthResult, Width;
  int32_t HeightResult, Height;
};

TEST_F(ZkfpLibraryTest, ConfigFileDrivesInitOpenCacheAndImageSize) {
  // With no file the reader is 256 by 360. Comment lines, blank lines and spaces around keys and
  // values are ignored. An unknown key or a value that is not a number makes Init answer
  // kSimConfig, and then nothing opens. After init=fail, the count is 0 as well.
  const TConfigCase cases[] = {
      {"defaults", nullptr, 0, 1, true, true, 0, 256, 0, 360},
      {"comments and blanks", "# reader\n\n  width = 300 \nheight=400\n", 0, 1, true, true, 0, 300, 0, 400},
      {"no reader", "devices=0", 0, 0, false, true, 0, 0, 0, 0},
      {"init fails", "init=fail", kSimFail, 0, false, false, 0, 0, 0, 0},
      {"open fails", "open=fail", 0, 1, false, true, 0, 0, 0, 0},
      {"match cache fails", "dbcache=fail", 0, 1, true, false, 0, 256, 0, 360},
      {"width read fails", "width_read=fail", 0, 1, true, true, kSimFail, 0, 0, 360},
      {"height read fails", "height_read=fail", 0, 1, true, true, 0, 256, kSimFail, 0},
      {"unknown key", "colour=blue", kSimConfig, 0, false, false, 0, 0, 0, 0},
      {"bad number", "width=wide", kSimConfig, 0, false, false, 0, 0, 0, 0},
  };
  // The library is loaded once. Each case rewrites zkfp.conf and then calls ZKFPM_Init again,
  // which reads the file afresh.
  Load();
  for (const TConfigCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    // The file is removed even when the next case writes none, so a case without a config sees the
    // defaults, not the previous file. The error_code overload keeps a missing file from raising.
    fs::remove(FDir / "zkfp.conf", ec);
    if (c.Config) WriteConfig(c.Config);
    EXPECT_EQ(ZKFPM_Init(), c.Init);
    EXPECT_EQ(ZKFPM_GetDeviceCount(), c.Devices);
    void* device = ZKFPM_OpenDevice(0);
    EXPECT_EQ(device != nullptr, c.Opens);
    void* cache = ZKFPM_DBInit();
    EXPECT_EQ(cache != nullptr, c.CacheOpens);
    if (device) {
      uint8_t value[4] = {0, 0, 0, 0};
      // The size is passed by pointer, so the call can rewrite it. It is reset to 4 before the
      // second read.
      uint32_t size = 4;
      EXPECT_EQ(ZKFPM_GetParameters(device, 1, value, &size), c.WidthResult);
      if (c.WidthResult == 0) {
        // The value is read as two little-endian bytes. For example, width 300 arrives as 0x2C,
        // 0x01, and 0x2C | 0x01 << 8 = 44 + 256 = 300.
        EXPECT_EQ(value[0] | value[1] << 8, c.Width);
      }
      size = 4;
      EXPECT_EQ(ZKFPM_GetParameters(device, 2, value, &size), c.HeightResult);
      if (c.HeightResult == 0) {
        EXPECT_EQ(value[0] | value[1] << 8, c.Height);
      }
      EXPECT_EQ(ZKFPM_CloseDevice(device), 0);
      // A handle that has already been closed answers kSimHandle instead of 0.
      EXPECT_EQ(ZKFPM_CloseDevice(device), kSimHandle);  // closed is closed
    }
    if (cache) {
      EXPECT_EQ(ZKFPM_CloseDBCache(cache), 0);
    }
  }
  // The line that was not understood is named in the call log.
  const std::vector<std::string> lines = ReadLines(FDir / "calls.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "zkfp.conf line 1 not understood: width=wide"),
            lines.end());
}

TEST_F(ZkfpLibraryTest, WithoutAFolderNoReaderIsAttached) {
  ::unsetenv(kSimVariable);
  Load();
  EXPECT_EQ(ZKFPM_Init(), 0);
  EXPECT_EQ(ZKFPM_GetDeviceCount(), 0);
  EXPECT_EQ(ZKFPM_OpenDevice(0), nullptr);
}

TEST_F(ZkfpLibraryTest, QueueGivesCapturesInNameOrderAndMovesThemAside) {
  // The reader is 4 by 2, so an image takes 8 bytes. The captures are queued out of name order: b,
  // a, c, d.
  WriteConfig("width=4\nheight=2\n");
  const std::vector<uint8_t> image = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<uint8_t> shortImage = {9, 9, 9};
  // Capture b carries a 3-byte image, shorter than 8 bytes. Capture c has a 10-byte template and
  // no image. Capture d has a 1-byte template and no image.
  QueueCapture("b", {0xB0, 0xB1}, &shortImage);
  QueueCapture("a", {0xA0}, &image);
  QueueCapture("c", std::vector<uint8_t>(10, 0xCC));
  QueueCapture("d", {0xD0});
  Load();
  ASSERT_EQ(ZKFPM_Init(), 0);
  void* device = ZKFPM_OpenDevice(0);
  ASSERT_NE(device, nullptr);

  struct TStep {
    int32_t Result;
    std::vector<uint8_t> Templ;
    std::vector<uint8_t> Image;
    uint32_t Buffer;
  };
  // Each step names the expected result, the template and the image for the next capture, which is
  // a, b, c, d and then an empty queue. Every step offers an 8-byte template buffer.
  const TStep steps[] = {
      {0, {0xA0}, image, 8},
      {0, {0xB0, 0xB1}, {9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8},     // short image: blank pixels
      {kSimTooSmall, {}, {}, 8},                                         // 10 bytes into 8: taken, failed
      {0, {0xD0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8},  // no image: blank
      {kSimNoFinger, {}, {}, 8},
  };
  for (const TStep& step : steps) {
    // The image buffer is filled with 0x11. This shows that the library wrote all 8 bytes: image
    // data, then 0xFF for any missing pixel.
    std::vector<uint8_t> grey(8, 0x11);
    std::vector<uint8_t> templ(step.Buffer, 0);
    // In, the size is the template buffer's capacity; out, it is the length of the template
    // written. The buffer is trimmed to that length before it is compared.
    uint32_t size = step.Buffer;
    ASSERT_EQ(ZKFPM_AcquireFingerprint(device, grey.data(), 8, templ.data(), &size), step.Result);
    // For a failed capture, neither buffer is checked.
    if (step.Result != 0) continue;
    templ.resize(size);
    EXPECT_EQ(templ, step.Templ);
    EXPECT_EQ(grey, step.Image);
  }
  // Every queued file, templates and their .img images alike, has left the queue. The files are
  // now in "taken", including c, whose capture failed.
  EXPECT_TRUE(fs::is_empty(FDir / "queue"));
  for (const char* taken : {"a", "a.img", "b", "b.img", "c", "d"})
    EXPECT_TRUE(fs::exists(FDir / "taken" / taken)) << taken;

  // An image buffer smaller than width x height takes nothing.
  QueueCapture("e", {0xE0});
  // A 7-byte buffer is below 4 x 2 = 8, so the call fails. Capture e stays queued, unlike c, which
  // was taken even though it failed.
  std::vector<uint8_t> grey(7);
  std::vector<uint8_t> templ(8);
  uint32_t size = 8;
  EXPECT_EQ(ZKFPM_AcquireFingerprint(device, grey.data(), 7, templ.data(), &size), kSimTooSmall);
  EXPECT_TRUE(fs::exists(FDir / "queue" / "e"));
  ZKFPM_CloseDevice(device);
}

TEST_F(ZkfpLibraryTest, MatchScoresAreDeterministicAndCanBePinned) {
  Load();
  ASSERT_EQ(ZKFPM_Init(), 0);
  void* cache = ZKFPM_DBInit();
  ASSERT_NE(cache, nullptr);
  struct TMatchCase {
    std::string First, Second;
    int32_t Score;
  };
  // Identical bytes score 100. A "pin:N:" prefix on either side makes the score N, but only when
  // the rest equals the other template. Different bytes or different lengths score 0.
  const TMatchCase cases[] = {
      {"\x01\x02\x03", "\x01\x02\x03", 100},
      {"pin:61:\x01\x02\x03", "\x01\x02\x03", 61},
      {"\x01\x02\x03", "pin:60:\x01\x02\x03", 60},
      {"pin:61:\x01\x02\x03", "\x01\x02\x04", 0},  // pinned against another template
      {"\x01\x02\x03", "\x01\x02", 0},
  };
  for (const TMatchCase& c : cases) {
    TBytes first = Bytes(c.First);
    TBytes second = Bytes(c.Second);
    EXPECT_EQ(ZKFPM_MatchFinger(cache, first.data(), static_cast<uint32_t>(first.size()), second.data(),
                                static_cast<uint32_t>(second.size())),
              c.Score)
        << c.First << " / " << c.Second;
  }
  TBytes any = Bytes("x");
  // Once the cache is closed, its handle answers kSimHandle even for a valid one-byte template.
  EXPECT_EQ(ZKFPM_CloseDBCache(cache), 0);
  EXPECT_EQ(ZKFPM_MatchFinger(cache, any.data(), 1, any.data(), 1), kSimHandle);
}

TEST_F(ZkfpLibraryTest, LogsEverySignalAndMarksCallsThatOverlap) {
  Load();
  ASSERT_EQ(ZKFPM_Init(), 0);
  void* device = ZKFPM_OpenDevice(0);
  ASSERT_NE(device, nullptr);
  uint8_t on[4] = {1, 0, 0, 0};
  uint8_t off[4] = {0, 0, 0, 0};
  // Codes 104 and 102 are logged as signals, and each signal's value is the first byte of the
  // buffer. Code 105 answers -4 and adds no signal line.
  EXPECT_EQ(ZKFPM_SetParameters(device, 104, on, 4), 0);
  EXPECT_EQ(ZKFPM_SetParameters(device, 102, off, 4), 0);
  EXPECT_EQ(ZKFPM_SetParameters(device, 105, on, 4), -4);  // not a light or the beeper
  const std::vector<TSignalLine> signals = Signals();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0].Code, 104);
  EXPECT_EQ(signals[0].Value, 1);
  EXPECT_EQ(signals[1].Code, 102);
  EXPECT_EQ(signals[1].Value, 0);
  EXPECT_LE(signals[0].Micros, signals[1].Micros);
  // Only the two calls that answered 0 are counted. The 105 call answered -4.
  EXPECT_EQ(CountCalls("ZKFPM_SetParameters", 0), 2u);
  // Calls made one after another on one thread are never marked as overlapping.
  for (const TCallLine& call : Calls()) EXPECT_FALSE(call.Overlap);

  // Two threads calling at once without a lock: the checker sees it. Each call stays inside for
  // 20 ms; rounds repeat until the two calls met (the first round nearly always does).
  WriteConfig("hold_us=20000\n");
  // ZKFPM_Init is called again so that the new hold_us value is read.
  ASSERT_EQ(ZKFPM_Init(), 0);
  bool overlapped = false;
  for (int round = 0; round < 100 && !overlapped; ++round) {
    // Each thread counts itself in and then waits until both have arrived. This brings the two
    // calls as close together as the scheduler allows.
    std::atomic<int> ready{0};
    auto caller = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      ZKFPM_GetDeviceCount();
    };
    std::thread a(caller);
    std::thread b(caller);
    a.join();
    b.join();
    // All ZKFPM_GetDeviceCount lines are scanned, including those of earlier rounds. Once a mark
    // is found, the loop stops.
    for (const TCallLine& call : Calls("ZKFPM_GetDeviceCount")) overlapped = overlapped || call.Overlap;
  }
  EXPECT_TRUE(overlapped);
  ZKFPM_CloseDevice(device);
}

// The logs stay open between calls: a log removed meanwhile is made again by the next call, each
// line is in the file when the call returns, and a forked child writes its own thread id.
TEST_F(ZkfpLibraryTest, LogsRemovedWhileOpenAreMadeAgainAndChildrenLogTheirOwnThread) {
  Load();
  ASSERT_EQ(ZKFPM_Init(), 0);
  void* device = ZKFPM_OpenDevice(0);
  ASSERT_NE(device, nullptr);
  uint8_t on[4] = {1, 0, 0, 0};
  EXPECT_EQ(ZKFPM_SetParameters(device, 101, on, 4), 0);
  // The three lines come from ZKFPM_Init, ZKFPM_OpenDevice and ZKFPM_SetParameters.
  ASSERT_EQ(Calls().size(), 3u);
  std::error_code ec;
  // Both logs are removed while the library still holds them open.
  fs::remove(FDir / "calls.log", ec);
  fs::remove(FDir / "signals.log", ec);

  // This call creates both files again, so each now holds only the lines written after the
  // removal.
  EXPECT_EQ(ZKFPM_SetParameters(device, 103, on, 4), 0);
  const std::vector<TSignalLine> signals = Signals();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].Code, 103);
  std::vector<TCallLine> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Name, "ZKFPM_SetParameters");
  EXPECT_EQ(calls[0].Thread, long(::gettid()));

  // The child makes one call and leaves with _exit, so it runs no atexit handlers and no test
  // teardown of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ZKFPM_GetDeviceCount();
    ::_exit(0);
  }
  int status = 0;
  // The parent waits for the child before its own call, so in the log the child's line comes
  // before the parent's.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ZKFPM_GetDeviceCount();
  calls = Calls("ZKFPM_GetDeviceCount");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Thread, long(child));  // the child's only thread has the child's id
  // The parent's line names the thread that made the call.
  EXPECT_EQ(calls[1].Thread, long(::gettid()));
  ZKFPM_CloseDevice(device);
}

}  // namespace
}  // namespace vantrel::testing_reader
