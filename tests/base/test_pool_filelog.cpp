// The task pool (one worker, queue order, skipping, names, errors, shutdown) and the file log
// (folder rule, file name, the exact bytes of an entry, failures). Every test points
// LOGS_DIRECTORY at a temporary folder, so the log folder is <temp>/Tesmarin/Logs/tests_base/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/tavLogs.h"
#include "base/tavPools.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Runtime.h"
#include "platform/Threads.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test_support::DrainPool;
using test_support::ParseFileLog;
using test_support::ReadFileBytes;

// Tasks belong to the pool alone: New cannot make one.
template <class T>
concept NewMakes = requires {
  New<T>(String(u"x"));
};
class TPlainNamed : public TObject {
 public:
  explicit TPlainNamed(const String&) {}
};
static_assert(NewMakes<TPlainNamed>);
static_assert(!NewMakes<TPoolObject>);
// Nor does anything else (std::make_unique, new): the constructors are protected.
static_assert(!std::is_constructible_v<TPoolObject, String>);
static_assert(!std::is_constructible_v<TFileLogPool, String, String, String>);

constexpr uint32_t kWaitMs = 20000;  // only to fail instead of hanging

std::string Today() { return StringToUtf8(FormatDateTime(u"yymmdd", Now())); }

std::vector<uint8_t> Utf16(const String& text) {
  TBytes b = StringToUtf16LE(text);
  return std::vector<uint8_t>(b.begin(), b.end());
}

// A temporary LOGS_DIRECTORY for each test.
class PoolFileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-pool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    ::setenv("LOGS_DIRECTORY", FDir.c_str(), 1);
  }
  void TearDown() override {
    DrainPool();
    ::unsetenv("LOGS_DIRECTORY");
    SetDefaultLogName(u"");
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  std::string LogFolder() const { return FDir + "/Tesmarin/Logs/tests_base/"; }
  std::string LogFile(const std::string& name) const { return LogFolder() + name + "[" + Today() + "].log"; }

  std::string FDir;
};

// ---- file log --------------------------------------------------------------------------------------

TEST_F(PoolFileLog, EntryBytesAreTimeSemicolonTextAndTwoLineEndsInUtf16) {
  const std::vector<String> texts = {u"InitDB", u"", u"two\r\nlines",
                                     u"\u00dcn\u00efc\u00f8d\u00e9 \u20ac \U0001D11E"};
  // An existing file is appended after its last byte.
  fs::create_directories(LogFolder());
  const std::string path = LogFile("entries");
  { std::ofstream(path, std::ios::binary) << "AB"; }
  for (const String& text : texts) LogToFile(text, u"entries");
  DrainPool();

  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "AB");
  const std::vector<uint8_t> rest(bytes.begin() + 2, bytes.end());
  EXPECT_EQ(ParseFileLog(rest), texts);
  // The whole image, byte by byte, with the time digits of each entry taken from the file.
  std::vector<uint8_t> expected;
  size_t at = 0;
  for (const String& text : texts) {
    const std::vector<uint8_t> time(rest.begin() + static_cast<long>(at),
                                    rest.begin() + static_cast<long>(at) + 12);
    for (size_t i = 1; i < 12; i += 2) EXPECT_EQ(time[i], 0) << "high byte of a digit";
    std::vector<uint8_t> entry = time;
    const std::vector<uint8_t> tail = Utf16(u";" + text + u"\r\n\r\n");
    entry.insert(entry.end(), tail.begin(), tail.end());
    expected.insert(expected.end(), entry.begin(), entry.end());
    at += entry.size();
  }
  EXPECT_EQ(rest, expected);
}

TEST_F(PoolFileLog, NewFileHasNoByteOrderMarkAndDefaultNames) {
  // The log name: given, else DefaultLogName, else the program name.
  LogToFile(u"by program");
  SetDefaultLogName(u"Vantrel");
  LogToFile(u"by default name");
  LogToFile(u"by given name", u"given");
  DrainPool();
  const struct {
    std::string file;
    String text;
  } cases[] = {{"tests_base", u"by program"}, {"Vantrel", u"by default name"}, {"given", u"by given name"}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = ReadFileBytes(LogFile(c.file));
    ASSERT_GE(bytes.size(), 2u) << c.file;
    EXPECT_TRUE(bytes[0] >= '0' && bytes[0] <= '9' && bytes[1] == 0) << "no byte-order mark";
    EXPECT_EQ(ParseFileLog(bytes), std::vector<String>{c.text}) << c.file;
  }
  EXPECT_EQ(GetLogFileName(u"Vantrel"), Utf8ToString("Vantrel[" + Today() + "].log"));
}

TEST_F(PoolFileLog, FolderAndFileModesAndThePathOfLogsDirectory) {
  const mode_t old = ::umask(022);
  EXPECT_EQ(GetLogsPath(), Utf8ToString(LogFolder()));
  LogToFile(u"x", u"modes");
  DrainPool();
  ::umask(old);
  for (const std::string& folder : {FDir + "/Tesmarin", FDir + "/Tesmarin/Logs", LogFolder()}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0750u) << folder;
  }
  struct stat st {};
  ASSERT_EQ(::stat(LogFile("modes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A trailing "/" and a second systemd entry change nothing.
  ::setenv("LOGS_DIRECTORY", (FDir + "/:/elsewhere").c_str(), 1);
  EXPECT_EQ(GetLogsPath(), Utf8ToString(LogFolder()));
}

TEST(PoolFileLogRule, BaseFolderTable) {
  using detail::TLogFolderContext;
  auto ctx = [](String logs, String xdg, bool homeUsable, bool privileged, bool common) {
    TLogFolderContext c;
    c.LogsDirectory = std::move(logs);
    c.XdgDataHome = std::move(xdg);
    c.Home = u"/home/ann";
    c.HomeUsable = homeUsable;
    c.Privileged = privileged;
    c.Common = common;
    return c;
  };
  const struct {
    TLogFolderContext context;
    String expected;
  } cases[] = {
      {ctx(u"/srv/logs", u"/x", true, false, false), u"/srv/logs"},
      {ctx(u"/srv/logs", u"", false, true, true), u"/srv/logs"},
      {ctx(u"/a:/b", u"", true, false, false), u"/a"},
      {ctx(u"relative", u"", true, false, false), u"/home/ann/.local/share"},
      {ctx(u"", u"/data/ann", true, false, false), u"/data/ann"},
      {ctx(u"", u"", true, false, false), u"/home/ann/.local/share"},
      {ctx(u"", u"data", true, false, false), u"/home/ann/.local/share"},
      {ctx(u"", u"/data/ann", false, false, false), u"/var/log"},  // no usable home
      {ctx(u"", u"/data/ann", true, true, false), u"/var/log"},    // root
      {ctx(u"", u"/data/ann", true, false, true), u"/var/log"},    // common folder or library
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::LogsBaseFolder(c.context), c.expected) << StringToUtf8(c.expected);
  EXPECT_EQ(GetCompanyName(), u"Tesmarin");
  EXPECT_EQ(ProgramName(), u"tests_base");
}

TEST_F(PoolFileLog, InvalidLogNamesRaiseInTheCallerAndWriteNothing) {
  for (const String& name : {String(u"a/b"), String(u".."), String(u"."), String(u"nul\0x", 5)}) {
    try {
      LogToFile(u"x", name);
      ADD_FAILURE() << "no error for " << StringToUtf8(name);
    } catch (const EArgumentException& e) {
      EXPECT_EQ(e.Message(), u"Invalid character in path element \"" + name + u"\"");
    }
  }
  DrainPool();
  EXPECT_TRUE(!fs::exists(LogFolder()) || fs::is_empty(LogFolder()));
}

TEST_F(PoolFileLog, AppendRefusesASymbolicLinkAndCreatesMissingFolders) {
  const std::string target = FDir + "/target";
  { std::ofstream(target, std::ios::binary) << "keep"; }
  const std::string link = FDir + "/link.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  try {
    AppendTextToFile(u"x", Utf8ToString(link));
    ADD_FAILURE() << "a symbolic link was followed";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              Utf8ToString("Cannot create file \"" + link + "\". Too many levels of symbolic links"));
  }
  EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));

  const std::string deep = FDir + "/a/b/c.log";
  AppendTextToFile(u"hi", Utf8ToString(deep));
  EXPECT_EQ(ReadFileBytes(deep), Utf16(u"hi\r\n"));
}

// ---- task pool -------------------------------------------------------------------------------------

struct TRunLog {
  std::mutex Lock;
  std::vector<std::pair<int32_t, int32_t>> Runs;  // (source, index)
  std::vector<TThreadID> Threads;
  std::atomic<int32_t> Running{0};
  std::atomic<int32_t> MaxRunning{0};
};

class TRecordTask : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  TRecordTask(TRunLog* log, int32_t source, int32_t index)
      : TPoolObject(u"record"), FLog(log), FSource(source), FIndex(index) {}

  void DoExecute() override {
    const int32_t now = ++FLog->Running;
    int32_t max = FLog->MaxRunning.load();
    while (now > max && !FLog->MaxRunning.compare_exchange_weak(max, now)) {
    }
    std::this_thread::yield();
    {
      std::lock_guard<std::mutex> g(FLog->Lock);
      FLog->Runs.emplace_back(FSource, FIndex);
      FLog->Threads.push_back(TThread::CurrentThreadID());
    }
    --FLog->Running;
  }

 private:
  TRunLog* FLog;
  int32_t FSource, FIndex;
};

TEST(Pool, TasksRunOneAtATimeInQueueOrderOnOneThread) {
  TRunLog log;
  constexpr int32_t kThreads = 4, kEach = 100;
  for (int32_t i = 0; i < kEach; ++i) QueuePoolObject<TRecordTask>(&log, -1, i);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int32_t i = 0; i < kEach; ++i) QueuePoolObject<TRecordTask>(&log, t, i);
    });
  for (auto& th : threads) th.join();
  DrainPool();

  ASSERT_EQ(log.Runs.size(), size_t(kEach * (kThreads + 1)));
  for (int32_t i = 0; i < kEach; ++i) EXPECT_EQ(log.Runs[size_t(i)], std::make_pair(-1, i));
  std::map<int32_t, int32_t> next;
  for (const auto& [source, index] : log.Runs)
    if (source >= 0) {
      EXPECT_EQ(index, next[source]++) << "source " << source;
    }
  EXPECT_EQ(log.MaxRunning.load(), 1);
  for (TThreadID id : log.Threads) EXPECT_EQ(id, log.Threads.front());
  EXPECT_NE(log.Threads.front(), TThread::CurrentThreadID());
}

// Counts hook calls by task name.
struct THooks {
  std::mutex Lock;
  std::vector<std::string> Calls;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(Lock);
    Calls.push_back(s);
  }
};

// A task that can hold the worker: with `release` its body signals `started` and waits for
// `release`, or for Terminate when `untilTerminated`.
class TBlockTask : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  TBlockTask(const String& name, THooks* hooks, TEvent* started = nullptr, TEvent* release = nullptr,
             bool untilTerminated = false)
      : TPoolObject(name),
        FHooks(hooks),
        FStarted(started),
        FRelease(release),
        FUntilTerminated(untilTerminated) {}

  void Created() override { FHooks->Add("created " + StringToUtf8(Name())); }
  void DoExecute() override {
    FHooks->Add("run " + StringToUtf8(Name()));
    if (FStarted) FStarted->SetEvent();
    if (FRelease) FRelease->WaitFor(kWaitMs);
    if (FUntilTerminated) {
      const uint64_t end = GetTickCount64() + kWaitMs;
      while (!Terminated() && GetTickCount64() < end) Sleep(1);
      FHooks->Add(Terminated() ? "terminated " + StringToUtf8(Name()) : "timed out");
    }
  }
  void Destroying() override { FHooks->Add("destroying " + StringToUtf8(Name())); }

 private:
  THooks* FHooks;
  TEvent* FStarted;
  TEvent* FRelease;
  bool FUntilTerminated;
};
class TBlockSubTask : public TBlockTask {
 protected:
  friend TPoolObjectFactory;
  using TBlockTask::TBlockTask;
};
class TOtherTask : public TBlockTask {
 protected:
  friend TPoolObjectFactory;
  using TBlockTask::TBlockTask;
};

TEST(Pool, FindNameSeesQueuedTasksOfExactlyTheClassNotTheRunningOne) {
  THooks hooks;
  Scoped<TEvent> started(true, false), release(true, false);
  QueuePoolObject<TBlockTask>(u"gate", &hooks, &started, &release);
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  QueuePoolObject<TBlockTask>(u"queued", &hooks);
  QueuePoolObject<TBlockSubTask>(u"sub", &hooks);

  TpoolServices& pool = *PoolServices();
  EXPECT_FALSE(pool.FindName<TBlockTask>(u"gate"));  // running
  EXPECT_TRUE(pool.FindName<TBlockTask>(u"queued"));
  EXPECT_FALSE(pool.FindName<TBlockTask>(u"QUEUED"));  // case-sensitive
  EXPECT_FALSE(pool.FindName<TBlockTask>(u"sub"));     // a subclass is another class
  EXPECT_TRUE(pool.FindName<TBlockSubTask>(u"sub"));
  EXPECT_FALSE(pool.FindName<TPoolObject>(u"queued"));
  release.SetEvent();
  DrainPool();
  EXPECT_FALSE(pool.FindName<TBlockTask>(u"queued"));
}

TEST(Pool, SkipClassFreesQueuedTasksOfTheClassUnrunAndWaitsForTheWorker) {
  THooks hooks;
  Scoped<TEvent> started(true, false), release(true, false);
  QueuePoolObject<TOtherTask>(u"gate", &hooks, &started, &release);
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  QueuePoolObject<TBlockTask>(u"a", &hooks);
  QueuePoolObject<TBlockSubTask>(u"sub", &hooks);
  QueuePoolObject<TOtherTask>(u"other", &hooks);
  QueuePoolObject<TBlockTask>(u"a2", &hooks);

  // The gate opens once the queued tasks carry their mark.
  std::thread opener([&] {
    const uint64_t end = GetTickCount64() + kWaitMs;
    while (PoolServices()->FindName<TBlockTask>(u"a") && GetTickCount64() < end) {
      bool marked = false;
      TPoolObject::Enter();
      for (TPoolObject* task : PoolServices()->PoolList())
        if (task->Name() == u"a" && task->Skip()) marked = true;
      TPoolObject::Leave();
      if (marked) break;
      Sleep(1);
    }
    release.SetEvent();
  });
  PoolServices()->SkipClass<TBlockTask>();
  {
    std::lock_guard<std::mutex> g(hooks.Lock);  // it returned once the running task was done
    EXPECT_NE(std::find(hooks.Calls.begin(), hooks.Calls.end(), "destroying gate"), hooks.Calls.end());
  }
  opener.join();
  DrainPool();
  std::lock_guard<std::mutex> g(hooks.Lock);
  EXPECT_EQ(hooks.Calls,
            (std::vector<std::string>{"created gate", "run gate", "created a", "created sub", "created other",
                                      "created a2", "destroying gate", "destroying a", "run sub",
                                      "destroying sub", "run other", "destroying other", "destroying a2"}));
}

TEST(Pool, SkipClassTerminatesTheRunningTaskAndIsRefusedInsideABody) {
  THooks hooks;
  Scoped<TEvent> started(true, false);
  QueuePoolObject<TBlockTask>(u"long", &hooks, &started, nullptr, true);
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  PoolServices()->SkipClass<TBlockTask>();
  {
    std::lock_guard<std::mutex> g(hooks.Lock);
    EXPECT_EQ(hooks.Calls,
              (std::vector<std::string>{"created long", "run long", "terminated long", "destroying long"}));
  }
  PoolServices()->SkipClass<TBlockSubTask>();  // idle: returns at once

  class TSkipInside : public TPoolObject {
   protected:
    friend TPoolObjectFactory;
    explicit TSkipInside(String* error) : TPoolObject(u"inside"), FError(error) {}

    void DoExecute() override {
      try {
        PoolServices()->SkipClass<TBlockTask>();
      } catch (const EInvalidOperation& e) {
        *FError = e.Message();
      }
    }

   private:
    String* FError;
  };
  String error;
  QueuePoolObject<TSkipInside>(&error);
  DrainPool();
  EXPECT_EQ(error, u"SkipClass cannot wait for the pool from a task body");
}

TEST(Pool, KeysAndValuesBecomeSettingsInTheirStorageForm) {
  class TSettingsTask : public TPoolObject {
   protected:
    friend TPoolObjectFactory;
    TSettingsTask(String* json, const std::vector<String>& keys, const std::vector<TypedValue>& values)
        : TPoolObject(u"settings", keys, values), FJson(json) {}

    void DoExecute() override { *FJson = Settings().AsJson(); }

   private:
    String* FJson;
  };
  String json;
  QueuePoolObject<TSettingsTask>(&json, std::vector<String>{u"Int", u"Flag", u"Text", u"Num"},
                                 std::vector<TypedValue>{TypedValue::From(5), TypedValue::From(true),
                                                         TypedValue::From(u"x"), TypedValue::From(2.5)});
  DrainPool();
  EXPECT_EQ(json, u"{\"Int\":\"5\",\"Flag\":\"True\",\"Text\":\"x\",\"Num\":\"2.5\"}");

  try {
    QueuePoolObject<TSettingsTask>(&json, std::vector<String>{u"A", u"B"},
                                   std::vector<TypedValue>{TypedValue::From(1)});
    ADD_FAILURE() << "fewer values than keys";
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.Message(), u"Argument out of range");
  }
}

class TFailingTask : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  TFailingTask(bool framework, THooks* hooks)
      : TPoolObject(u"failing"), FFramework(framework), FHooks(hooks) {}

  void DoExecute() override {
    if (FFramework) throw EConvertError(u"boom");
    throw std::runtime_error("bad \xE2\x82\xAC");
  }
  void Destroying() override { FHooks->Add("destroying failing"); }

 private:
  bool FFramework;
  THooks* FHooks;
};

TEST_F(PoolFileLog, AFailingTaskIsLoggedOnceAndTheNextTaskRuns) {
  THooks hooks;
  QueuePoolObject<TFailingTask>(true, &hooks);
  QueuePoolObject<TFailingTask>(false, &hooks);
  QueuePoolObject<TBlockTask>(u"next", &hooks);
  DrainPool();
  DrainPool();  // the error entries were queued while the first drain waited behind them
  EXPECT_EQ(ParseFileLog(ReadFileBytes(LogFile("tests_base"))),
            (std::vector<String>{u"Error Pool Object [TFailingTask]: boom",
                                 u"Error Pool Object [TFailingTask]: bad \u20ac"}));
  std::lock_guard<std::mutex> g(hooks.Lock);
  std::vector<std::string> worker;  // what the worker did ("created" runs on this thread)
  for (const std::string& call : hooks.Calls)
    if (call != "created next") worker.push_back(call);
  EXPECT_EQ(worker, (std::vector<std::string>{"destroying failing", "destroying failing", "run next",
                                              "destroying next"}));
}

TEST_F(PoolFileLog, AFailingFileLogEntryGoesToStderrNotBackIntoTheLog) {
  // A folder where the log file should be: the entry cannot be written.
  fs::create_directories(LogFile("blocked"));
  ::testing::internal::CaptureStderr();
  LogToFile(u"lost", u"blocked");
  DrainPool();
  DrainPool();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error Pool Object [TFileLogPool]: Cannot create file \"" + LogFile("blocked") +
                     "\". Is a directory\n");
  EXPECT_FALSE(fs::exists(LogFile("tests_base")));
  EXPECT_FALSE(PoolServices()->FindName<TFileLogPool>(SLogTaskName));
}

// ---- shutdown ----------------------------------------------------------------------------------------

// Tasks for a pool that a test makes itself (QueuePoolObject serves the process-wide pool only):
// Make answers a new task, which the caller hands straight to its pool's Add (the new owner).
class TCountTask : public TPoolObject {
 public:
  static TPoolObject* Make(std::atomic<int32_t>* runs, std::atomic<int32_t>* frees) {
    return new TCountTask(runs, frees);
  }

 protected:
  TCountTask(std::atomic<int32_t>* runs, std::atomic<int32_t>* frees)
      : TPoolObject(u"count"), FRuns(runs), FFrees(frees) {}
  // Long enough that a shutdown joining the worker under the pool's lock would still be waiting
  // when the worker comes back for the lock.
  void DoExecute() override {
    ++*FRuns;
    Sleep(2);
  }
  void Destroying() override { ++*FFrees; }

 private:
  std::atomic<int32_t>* FRuns;
  std::atomic<int32_t>* FFrees;
};

// Holds the worker from the moment it runs until `holdMs` after shutdown has told the worker to end.
class TOutlastShutdownTask : public TPoolObject {
 public:
  static TPoolObject* Make(TEvent* started, uint32_t holdMs) {
    return new TOutlastShutdownTask(started, holdMs);
  }

 protected:
  TOutlastShutdownTask(TEvent* started, uint32_t holdMs)
      : TPoolObject(u"outlast"), FStarted(started), FHoldMs(holdMs) {}
  void DoExecute() override {
    FStarted->SetEvent();
    const uint64_t end = GetTickCount64() + kWaitMs;
    while (!TThread::CurrentThread()->Terminated() && GetTickCount64() < end) Sleep(1);
    Sleep(FHoldMs);  // longer than the time shutdown gives the queued entries
  }

 private:
  TEvent* FStarted;
  uint32_t FHoldMs;
};

class TOwnPoolFileLog : public TFileLogPool {
 public:
  static TPoolObject* Make(const std::string& path, const String& entry) {
    return new TOwnPoolFileLog(path, entry);
  }

 protected:
  TOwnPoolFileLog(const std::string& path, const String& entry)
      : TFileLogPool(SLogTaskName, Utf8ToString(path), entry) {}
};

// Shutdown decides "closing" and reads whether the worker started in one step, and joins the worker
// without the lock: a first task queued while Shutdown runs neither deadlocks it nor gets lost.
TEST(Pool, ShutdownRacingTheFirstTaskEndsAndFreesTheTaskOnce) {
  Scoped<TEvent> finished(true, false);
  std::thread watchdog([&finished] {
    if (finished.WaitFor(120000) != wrSignaled) {
      std::fputs("Pool shutdown racing the first task hangs\n", stderr);
      std::abort();
    }
  });
  for (int32_t round = 0; round < 400; ++round) {
    std::atomic<int32_t> runs{0}, frees{0};
    Owned<TpoolServices> pool = New<TpoolServices>();
    std::latch start(2);
    std::thread adder([&] {
      start.arrive_and_wait();
      pool->Add(TCountTask::Make(&runs, &frees));
    });
    start.arrive_and_wait();
    pool->Shutdown();
    adder.join();
    EXPECT_TRUE(pool->Closed());
    pool.reset();
    EXPECT_LE(runs.load(), 1) << "round " << round;
    EXPECT_EQ(frees.load(), 1) << "round " << round;
  }
  finished.SetEvent();
  watchdog.join();
}

// The time for the entries still queued at shutdown counts from the worker's end: a task that runs
// on past that budget costs no entry.
TEST_F(PoolFileLog, ShutdownWritesQueuedEntriesAfterASlowLastTask) {
  Owned<TpoolServices> pool = New<TpoolServices>();
  Scoped<TEvent> started(true, false);
  pool->Add(TOutlastShutdownTask::Make(&started, 2500));
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  const std::string path = FDir + "/own.log";
  std::vector<String> texts;
  for (int32_t i = 0; i < 20; ++i) {
    texts.push_back(Format(u"entry %d", {i}));
    pool->Add(TOwnPoolFileLog::Make(path, u"000000;" + texts.back() + u"\r\n"));
  }
  ::testing::internal::CaptureStderr();
  pool->Shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ParseFileLog(ReadFileBytes(path)), texts);
}

// Past ShutdownDrainMs (from the worker's end) the entries still queued are dropped and counted.
TEST_F(PoolFileLog, ShutdownDropsTheEntriesBeyondItsDrainTime) {
  Owned<TpoolServices> pool = New<TpoolServices>();
  EXPECT_EQ(pool->ShutdownDrainMs(), 2000u);
  pool->SetShutdownDrainMs(0);
  Scoped<TEvent> started(true, false);
  pool->Add(TOutlastShutdownTask::Make(&started, 0));
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  const std::string path = FDir + "/own.log";
  for (int32_t i = 0; i < 5; ++i) pool->Add(TOwnPoolFileLog::Make(path, u"000000;lost\r\n"));
  ::testing::internal::CaptureStderr();
  pool->Shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "5 file log entries dropped at shutdown\n");
  EXPECT_FALSE(fs::exists(path));
}

// WaitForPool waits for the tasks queued before it (run or, at shutdown, freed unrun), answers
// false when they outlast its time and true at once on a closed pool; a task body cannot use it.
TEST(Pool, WaitForPoolWaitsForTheTasksQueuedBeforeIt) {
  THooks hooks;
  Scoped<TEvent> started(true, false), release(true, false);
  QueuePoolObject<TBlockTask>(u"gate", &hooks, &started, &release);
  ASSERT_EQ(started.WaitFor(kWaitMs), wrSignaled);
  QueuePoolObject<TBlockTask>(u"queued", &hooks);
  EXPECT_FALSE(PoolServices()->WaitForPool(20));  // the gate holds the worker
  release.SetEvent();
  EXPECT_TRUE(PoolServices()->WaitForPool(kWaitMs));
  {
    std::lock_guard<std::mutex> g(hooks.Lock);
    EXPECT_EQ(hooks.Calls.back(), "destroying queued");
  }

  class TWaitInside : public TPoolObject {
   protected:
    friend TPoolObjectFactory;
    explicit TWaitInside(String* error) : TPoolObject(u"inside"), FError(error) {}
    void DoExecute() override {
      try {
        PoolServices()->WaitForPool(0);
      } catch (const EInvalidOperation& e) {
        *FError = e.Message();
      }
    }

   private:
    String* FError;
  };
  String error;
  QueuePoolObject<TWaitInside>(&error);
  ASSERT_TRUE(PoolServices()->WaitForPool(kWaitMs));
  EXPECT_EQ(error, u"WaitForPool cannot wait for the pool from a task body");

  // Shutdown frees a queued task unrun: a waiter for it returns then, not at its time-out.
  Owned<TpoolServices> pool = New<TpoolServices>();
  Scoped<TEvent> held(true, false);
  std::atomic<int32_t> runs{0}, frees{0};
  pool->Add(TOutlastShutdownTask::Make(&held, 0));
  ASSERT_EQ(held.WaitFor(kWaitMs), wrSignaled);
  pool->Add(TCountTask::Make(&runs, &frees));
  bool waited = false;
  std::thread waiter([&] { waited = pool->WaitForPool(kWaitMs); });
  pool->Shutdown();
  waiter.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(frees.load(), 1);
  EXPECT_TRUE(pool->WaitForPool(0));
}

// The child logs 1,000 entries from 8 threads and exits at once: through a TRuntime going out of
// scope (then one more line, written on the calling thread), or through static destruction.
// Half way a task holds the worker until shutdown has begun, so the second half and a task of
// another kind are still queued then: the entries must be written, the other task freed unrun.
class PoolExitDeathTest : public ::testing::TestWithParam<bool> {};

class THoldUntilShutdown : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  THoldUntilShutdown() : TPoolObject(u"hold") {}

  // Until shutdown tells the worker to end: the worker then takes no further task.
  void DoExecute() override {
    const uint64_t end = GetTickCount64() + kWaitMs;
    while (!TThread::CurrentThread()->Terminated() && GetTickCount64() < end) Sleep(1);
  }
};

// Leaves a file named after each hook that ran.
class TMarkerTask : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  explicit TMarkerTask(std::string dir) : TPoolObject(u"marker"), FDir(std::move(dir)) {}

  void DoExecute() override { std::ofstream(FDir + "/marker-ran"); }
  void Destroying() override { std::ofstream(FDir + "/marker-destroyed"); }

 private:
  std::string FDir;
};

void LogEntries(int from, int to) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, from, to] {
      for (int i = from; i < to; ++i) LogToFile(Format(u"t%d-%d", {t, i}), u"exit");
    });
  for (auto& th : threads) th.join();
}

void LogAndExit(bool withRuntime, const std::string& dir) {
  {
    std::unique_ptr<TRuntime> runtime;
    if (withRuntime) runtime = std::make_unique<TRuntime>();
    LogEntries(0, 60);
    QueuePoolObject<THoldUntilShutdown>();
    LogEntries(60, 125);
    QueuePoolObject<TMarkerTask>(dir);
  }
  if (withRuntime) LogToFile(u"after shutdown", u"exit");
  std::exit(0);
}

TEST_P(PoolExitDeathTest, EntriesQueuedAtExitAreAllWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool withRuntime = GetParam();
  // The child runs this test again from the start: it finds the folder in the environment.
  const char* inherited = std::getenv("VANTREL_POOL_EXIT_DIR");
  std::string dir;
  if (inherited) {
    dir = inherited;
  } else {
    char pattern[] = "/tmp/vantrel-pool-exit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    ::setenv("VANTREL_POOL_EXIT_DIR", dir.c_str(), 1);
  }
  ::setenv("LOGS_DIRECTORY", dir.c_str(), 1);
  EXPECT_EXIT(LogAndExit(withRuntime, dir), ::testing::ExitedWithCode(0), "");
  ::unsetenv("VANTREL_POOL_EXIT_DIR");
  ::unsetenv("LOGS_DIRECTORY");

  const std::vector<String> entries =
      ParseFileLog(ReadFileBytes(dir + "/Tesmarin/Logs/tests_base/exit[" + Today() + "].log"));
  EXPECT_FALSE(fs::exists(dir + "/marker-ran"));
  EXPECT_TRUE(fs::exists(dir + "/marker-destroyed"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(entries.size(), withRuntime ? 1001u : 1000u);
  std::map<int, int> next;
  for (size_t k = 0; k < 1000; ++k) {
    const std::string e = StringToUtf8(entries[k]);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(e.c_str(), "t%d-%d", &t, &i), 2) << e;
    EXPECT_EQ(i, next[t]++) << e;
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(next[t], 125);
  if (withRuntime) {
    EXPECT_EQ(entries.back(), u"after shutdown");
  }
}

INSTANTIATE_TEST_SUITE_P(Exit, PoolExitDeathTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "ThroughRuntime" : "ThroughStaticDestruction";
});

// Logs one entry during static destruction once armed (only the child of the test below arms it),
// under the program's name.
// It is made before main runs, so it is destroyed after every process-wide object made later.
struct TLogFromStaticDestructor {
  std::atomic<bool> Armed{false};
  ~TLogFromStaticDestructor() {
    if (!Armed.load()) return;
    // The process-wide format settings too: a month name, a decimal separator.
    LogToFile(Format(u"from a static destructor in %s: %s",
                     {FormatDateTime(u"mmmm", EncodeDate(2024, 9, 1)), FloatToStr(2.5)}));
  }
};
TLogFromStaticDestructor gLogFromStaticDestructor;

// The caches and settings the file log reads live as long as the process (the sanitizer builds
// catch a read of a freed one).
TEST(PoolExitStaticDeathTest, AStaticDestructorLogsAfterTheRuntimeHasGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("VANTREL_POOL_STATIC_DIR");
  std::string dir;
  if (inherited) {
    dir = inherited;
  } else {
    char pattern[] = "/tmp/vantrel-pool-static-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    ::setenv("VANTREL_POOL_STATIC_DIR", dir.c_str(), 1);
  }
  ::setenv("LOGS_DIRECTORY", dir.c_str(), 1);
  EXPECT_EXIT(
      {
        gLogFromStaticDestructor.Armed.store(true);
        LogToFile(Format(u"before exit %d", {1}));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("VANTREL_POOL_STATIC_DIR");
  ::unsetenv("LOGS_DIRECTORY");
  const std::vector<String> entries =
      ParseFileLog(ReadFileBytes(dir + "/Tesmarin/Logs/tests_base/tests_base[" + Today() + "].log"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  EXPECT_EQ(entries, (std::vector<String>{u"before exit 1", u"from a static destructor in September: 2.5"}));
}

}  // namespace
}  // namespace vantrel
