/*
 * Tests for two pieces of the base layer. One is TLogDispatcher, which hands each written line to
 * the logs installed at or above its level, in install order, and lets logs install and uninstall
 * themselves from inside Write. The other is TquLibrary, which maps a library name to a
 * shared-object file, loads it with a reference count and binds entry points into global function
 * pointers. Loading clears those pointers again on the last Release or on a failed load. Test logs
 * record into vectors owned by the test, so each assertion reads exactly what a log received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/quLibraries.h"
#include "base/quLogs.h"
#include "platform/Exceptions.h"
#include "platform/Runtime.h"

using namespace vantrel;

namespace {

// One delivered line, kept with the level it was written at.
struct Line {
  TLogLevel level;
  String text;
};

// The sink vector belongs to the test and must outlive the log, which only appends to it.
class TMemoryLog : public TObject, public ILog {
 public:
  explicit TMemoryLog(std::vector<Line>* sink) : FSink(sink) {}
  void Write(TLogLevel level, const String& text) override { FSink->push_back({level, text}); }

 private:
  std::vector<Line>* FSink;
};

}  // namespace

TEST(LogDispatcher, DeliversByLevelInInstallOrder) {
  Scoped<TLogDispatcher> d;
  d.Write(lglText, u"nobody listens");  // nothing installed: nothing happens

  std::vector<Line> errors, infos;
  // Install answers the new log's position in install order: 0 for the first, 1 for the second.
  EXPECT_EQ(d.Install(lglError, New<TMemoryLog>(&errors)), 0);
  EXPECT_EQ(d.Install(lglInfo, New<TMemoryLog>(&infos)), 1);

  const TLogLevel all[] = {lglText, lglError, lglWarning, lgHint, lglInfo, lglDebug};
  // Each text is its level's number. The error log gets lglText and lglError, so 2 lines, and
  // errors[1] being "1" shows lglError is 1.
  for (TLogLevel level : all) d.Write(level, IntToStr(level));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].text, u"1");
  ASSERT_EQ(infos.size(), 5u);  // everything but debug

  infos.clear();
  // Neither log admits debug, so this line reaches nobody. Only the four level-less overloads
  // below reach the info log.
  d.WriteLn(lglDebug, u"x");
  d.WriteLn(u"%s=%d", {u"a", 5});
  d.Write(TRect{1, 2, 3, 4});
  d.Write(u"n", 7);
  d.Write(3, -4);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].text, u"a=5\r\n");
  EXPECT_EQ(infos[1].text, u"Rect(Left:1, Right:3, Top:2, Bottom:4)");
  EXPECT_EQ(infos[2].text, u"n: 7");
  EXPECT_EQ(infos[3].text, u"3, -4");

  // While disabled, Write drops every line before any log sees it.
  d.SetEnabled(false);
  d.Write(lglText, u"off");
  EXPECT_EQ(infos.size(), 4u);
}

TEST(LogDispatcher, InstallRejectsWhatIsNoLog) {
  Scoped<TLogDispatcher> d;
  struct TPlain : TObject {};
  // Install must throw; if it returns, the test fails here.
  const auto expectRefused = [&](Owned<TObject> object, const String& message) {
    try {
      d.Install(lglInfo, std::move(object));
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  expectRefused(nullptr, u"Object is not InterfacedPersistent");
  expectRefused(New<TPlain>(), u"Object is no ILog");
  // A refused object leaves the dispatcher empty.
  EXPECT_EQ(d.Count(), 0);
}

namespace {

// Records each line and its own end as "<name>:<text>" and "~<name>"; may act on a line.
class TScriptedLog : public TObject, public ILog {
 public:
  TScriptedLog(std::string name, std::vector<std::string>* sink, std::function<void(const String&)> onWrite)
      : FName(std::move(name)), FSink(sink), FOnWrite(std::move(onWrite)) {}
  // The destructor records "~name", so the sink shows when the dispatcher frees the log.
  ~TScriptedLog() override { FSink->push_back("~" + FName); }
  void Write(TLogLevel, const String& text) override {
    FSink->push_back(FName + ":" + StringToUtf8(text));
    if (FOnWrite) FOnWrite(text);
  }

 private:
  std::string FName;
  std::vector<std::string>* FSink;
  std::function<void(const String&)> FOnWrite;
};

}  // namespace

// A log's Write may install and uninstall logs, itself included, also from a nested Write: a line
// reaches the logs installed when it was written and not uninstalled yet; uninstalled logs are
// freed once the outermost Write has ended.
TEST(LogDispatcher, LogsInstallAndUninstallFromInsideTheirWrite) {
  std::vector<std::string> sink;
  Scoped<TLogDispatcher> d;
  TObject *a = nullptr, *b = nullptr, *c = nullptr, *late = nullptr;
  const auto install = [&](const std::string& name, std::function<void(const String&)> onWrite) {
    auto log = New<TScriptedLog>(name, &sink, std::move(onWrite));
    TObject* object = log.get();
    d.Install(lglInfo, std::move(log));
    return object;
  };
  a = install("A", [&](const String& text) {
    if (text != u"1") return;
    EXPECT_TRUE(d.Uninstall(b));  // a later log of the same line
    late = install("D", [&](const String& t) {
      if (t == u"2n") {
        EXPECT_TRUE(d.Uninstall(late));  // itself, inside a nested line
      }
    });
    EXPECT_TRUE(d.Uninstall(a));  // itself
  });
  b = install("B", nullptr);
  c = install("C", [&](const String& text) {
    if (text == u"2") d.Write(lglInfo, u"2n");
  });

  // A writes, uninstalls B before B's turn, installs D and uninstalls itself. C still gets the
  // line; D, installed after it was written, does not. A and B are freed only after Write ends,
  // giving 4 entries.
  d.Write(lglInfo, u"1");
  ASSERT_EQ(sink.size(), 4u);
  std::sort(sink.begin() + 2, sink.end());  // the two ends come in either order
  EXPECT_EQ(sink, (std::vector<std::string>{"A:1", "C:1", "~A", "~B"}));
  sink.clear();
  // C's nested "2n" reaches C and D. D uninstalls itself there, and "~D" comes last because it is
  // freed after the outer Write.
  d.Write(lglInfo, u"2");
  EXPECT_EQ(sink, (std::vector<std::string>{"C:2", "C:2n", "D:2n", "~D"}));
  sink.clear();
  d.Write(lglInfo, u"3");
  EXPECT_EQ(sink, (std::vector<std::string>{"C:3"}));
  // After the three lines, only C is still installed.
  EXPECT_EQ(d.Count(), 1);
  // A log no longer installed makes Uninstall answer false.
  EXPECT_FALSE(d.Uninstall(a));
  // Outside any Write, Uninstall frees the log at once, so "~C" is already in the sink.
  EXPECT_TRUE(d.Uninstall(c));
  EXPECT_EQ(sink, (std::vector<std::string>{"C:3", "~C"}));
}

// Switching the dispatcher off and on while other threads write (a data race without the atomic
// flag, which the thread sanitizer reports).
TEST(LogDispatcher, EnabledMayChangeWhileOtherThreadsWrite) {
  Scoped<TLogDispatcher> d;
  std::vector<Line> lines;
  d.Install(lglInfo, New<TMemoryLog>(&lines));
  constexpr int32_t kTimes = 1000;
  // The last pass is i = 999, an odd number, so SetEnabled(true) runs last and Enabled() must hold
  // afterwards.
  std::thread toggler([&] {
    for (int32_t i = 0; i < kTimes; ++i) d.SetEnabled(i % 2 == 1);
  });
  for (int32_t i = 0; i < kTimes; ++i) d.Write(lglInfo, u"x");
  toggler.join();
  EXPECT_TRUE(d.Enabled());
  // Lines written while disabled are dropped, so the count can be anything up to 1000.
  EXPECT_LE(lines.size(), static_cast<size_t>(kTimes));
}

TEST(LogDispatcher, AccessorAnswersNothingAfterShutdown) {
  // The child starts afresh (fork and exec): other tests may have started threads here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child installs into the process-wide dispatcher, finalizes the runtime, and exits with 1
  // if the accessor still answers an object.
  EXPECT_EXIT(
      {
        std::vector<Line> lines;
        LogDispatcher()->Install(lglInfo, New<TMemoryLog>(&lines));
        FinalizeRuntime();
        if (LogDispatcher() != nullptr) std::_Exit(1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

using VersionFn = const char* (*)();
using NumberFn = int (*)();
// Bound by GetAddress during Link; each is reset to null when the library is released or fails to
// load.
VersionFn sqlite3_libversion_ptr = nullptr;
NumberFn sqlite3_libversion_number_ptr = nullptr;
NumberFn missing_a_ptr = nullptr;
NumberFn missing_b_ptr = nullptr;

class TSQLiteProbe : public TquLibrary {
 public:
  explicit TSQLiteProbe(bool strict, bool withMissing)
      : TquLibrary(u"sqlite3"), FStrict(strict), FWithMissing(withMissing) {}

 protected:
  void Link() override {
    // With RaiseError set, a missing entry point makes Load throw. Otherwise the name is only
    // collected for InvalidNames.
    RaiseError = FStrict;
    GetAddress(sqlite3_libversion_ptr, u"sqlite3_libversion", false);
    GetAddress(sqlite3_libversion_number_ptr, u"sqlite3_libversion_number", false);
    if (FWithMissing) {
      GetAddress(missing_a_ptr, u"no_such_entry_a", false);
      GetAddress(missing_b_ptr, u"no_such_entry_b", false);
    }
  }

 private:
  bool FStrict, FWithMissing;
};

class TNothing : public TquLibrary {
 public:
  using TquLibrary::TquLibrary;

 protected:
  void Link() override {}
};

}  // namespace

TEST(Libraries, NamesAndResolution) {
  // A bare name gains ".dll"; a name already ending in ".dll" is kept as given.
  EXPECT_EQ(Scoped<TNothing>(u"sqlite3").LibraryName(), u"sqlite3.dll");
  EXPECT_EQ(Scoped<TNothing>(u"libzkfp.dll").LibraryName(), u"libzkfp.dll");
  const struct {
    String name;
    std::string file;
  } cases[] = {{u"sqlite3.dll", "libsqlite3.so.0"}, {u"libpq", "libpq.so.5"},
               {u"fbclient", "libfbclient.so.2"},   {u"lua", "liblua5.4.so.0"},
               {u"libzkfp.dll", "libzkfp.so"},      {u"libsystemd", "libsystemd.so.0"},
               {u"other.dll", "other.so"}};
  // Known names map to a versioned soname such as "libpq.so.5"; any other name just swaps ".dll"
  // for ".so".
  for (const auto& c : cases) EXPECT_EQ(TquLibrary::ResolveFileName(c.name), c.file);
}

TEST(Libraries, CountedLoadAndRelease) {
  Scoped<TSQLiteProbe> lib(false, false);
  // The first Load links and answers lsInit. The second only counts and answers lsLoaded, leaving
  // RefCount at 2.
  EXPECT_EQ(lib.Load(), lsInit);
  EXPECT_EQ(lib.Load(), lsLoaded);
  EXPECT_EQ(lib.RefCount(), 2);
  EXPECT_EQ(lib.LoadedLibrary(), u"sqlite3.dll");
  ASSERT_NE(sqlite3_libversion_number_ptr, nullptr);
  // SQLite 3 encodes its version as 3xxxyyy, so any real build exceeds 3000000.
  EXPECT_GT(sqlite3_libversion_number_ptr(), 3000000);
  // One Release of two loads keeps the library loaded, with RefCount at 1.
  lib.Release();
  EXPECT_TRUE(lib.IsLoaded());
  lib.Release();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(sqlite3_libversion_ptr, nullptr);  // cleared with the library
  EXPECT_EQ(lib.LoadedLibrary(), u"");
}

TEST(Libraries, MissingLibrary) {
  Scoped<TNothing> lib(u"vantrel_no_such_library");
  // With true, a missing file answers lsFail. With false, Load throws a message naming both the
  // ".dll" name and the resolved ".so" with the loader's reason.
  EXPECT_EQ(lib.Load(true), lsFail);
  EXPECT_FALSE(lib.IsLoaded());
  try {
    lib.Load(false);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(),
              u"Can not load library \"vantrel_no_such_library.dll\" (vantrel_no_such_library.so: cannot "
              u"open shared "
              u"object file: No such file or directory). Check your installation.");
  }
}

TEST(Libraries, MissingEntryPoints) {
  {
    Scoped<TSQLiteProbe> lenient(false, true);
    EXPECT_EQ(lenient.Load(), lsInit);
    // The missing names are joined with "#13" in the order they were asked for.
    EXPECT_EQ(lenient.InvalidNames(), u"no_such_entry_a#13no_such_entry_b");
    EXPECT_EQ(missing_a_ptr, nullptr);
    // GetAddress refuses a variable that already holds an address instead of rebinding it.
    try {  // binding a variable twice
      lenient.GetAddress(sqlite3_libversion_ptr, u"sqlite3_libversion", false);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"sqlite3_libversion address is already loaded");
    }
    // Releasing here returns the globals to null, so the strict checks below show the failed load
    // bound nothing.
    lenient.Release();
  }
  // A required entry point missing: the load fails, nothing stays bound, and it stays failed.
  Scoped<TSQLiteProbe> strict(true, true);
  // Run twice to show a failed load leaves no count or binding behind and fails the same way
  // again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      strict.Load();
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"no_such_entry_a not found in sqlite3.dll");
    }
    EXPECT_FALSE(strict.IsLoaded());
    EXPECT_EQ(strict.RefCount(), 0);
    EXPECT_EQ(sqlite3_libversion_ptr, nullptr);
    EXPECT_EQ(sqlite3_libversion_number_ptr, nullptr);
  }
}
