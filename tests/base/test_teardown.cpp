// The destruction protocol over the four bases whose teardown needs overrides: an owning list
// (clearing with notifications), a thread (terminate and wait), a buffer stream (closing) and a
// server (stop). Freed through Owned<T>, each subclass's teardown hooks run while the object is
// whole; an object freed past BeforeDestruction is reported in checked builds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/quServers.h"
#include "base/quStreams.h"
#include "platform/Collections.h"
#include "platform/Threads.h"

using namespace vantrel;

namespace {

using TLog = std::vector<std::string>;

// Every subclass below logs its hooks with a member of its own ("whole"), which only answers
// while the object is whole, and logs its destructor last.
class TLoggingList : public TObjectList<TObject> {
 public:
  explicit TLoggingList(TLog* log) : FLog(log) {}
  ~TLoggingList() override { FLog->push_back("dtor"); }

 protected:
  void Notify(TObject* item, TCollectionNotification action) override {
    if (action == cnRemoved) FLog->push_back("cnRemoved " + FMark);
    TObjectList<TObject>::Notify(item, action);
  }

 private:
  TLog* FLog;
  std::string FMark = "whole";
};

class TLoggingThread : public TThread {
 public:
  TLoggingThread(TLog* log, bool start) : TThread(!start), FLog(log) {}
  ~TLoggingThread() override { FLog->push_back("dtor"); }

  Scoped<TEvent> Running{true, false};

 protected:
  // Waits for TerminatedSet alone, so the two entries come in a fixed order.
  void Execute() override {
    Running.SetEvent();
    FWake.WaitFor(INFINITE);
    FLog->push_back("Execute ended " + FMark);
  }
  void TerminatedSet() override {
    FLog->push_back("TerminatedSet " + FMark);
    FWake.SetEvent();
  }

 private:
  TLog* FLog;
  std::string FMark = "whole";
  Scoped<TEvent> FWake{true, false};
};

class TLoggingStream : public TquBufferStream {
 public:
  explicit TLoggingStream(TLog* log) : TquBufferStream(u"\n"), FLog(log) {}
  ~TLoggingStream() override { FLog->push_back("dtor"); }

 protected:
  bool GetConnected() const override { return true; }
  void DoCloseRead() override { FLog->push_back("close read " + FMark); }
  void DoCloseWrite() override { FLog->push_back("close write " + FMark); }

 private:
  TLog* FLog;
  std::string FMark = "whole";
};

class TLoggingServer : public TquServer {
 public:
  explicit TLoggingServer(TLog* log) : FLog(log) {}
  ~TLoggingServer() override { FLog->push_back("dtor"); }

  // The hooks Stop runs on the calling thread.
  void DoBeforeClose() override { FLog->push_back("DoBeforeClose " + FMark); }
  void DoBeforeStop() override { FLog->push_back("DoBeforeStop " + FMark); }
  void DoAfterClose() override { FLog->push_back("DoAfterClose " + FMark); }
  void DoStop() override { FLog->push_back("DoStop " + FMark); }

 private:
  TLog* FLog;
  std::string FMark = "whole";
};

struct TBaseCase {
  const char* base;
  // Makes the object; `live` puts it to work (an item stored, the thread or server started).
  std::function<Owned<TObject>(TLog& log, bool live)> make;
  TLog teardown;  // the log of freeing a live object
};

const std::vector<TBaseCase>& Cases() {
  static const std::vector<TBaseCase> cases = {
      {"owning list",
       [](TLog& log, bool live) -> Owned<TObject> {
         auto list = New<TLoggingList>(&log);
         if (live) list->Add(New<TObject>());
         return list;
       },
       {"cnRemoved whole", "dtor"}},
      {"thread",
       [](TLog& log, bool live) -> Owned<TObject> {
         auto thread = New<TLoggingThread>(&log, live);
         if (live) thread->Running.WaitFor(INFINITE);  // a thread terminated before its start never runs
         return thread;
       },
       {"TerminatedSet whole", "Execute ended whole", "dtor"}},
      {"buffer stream",
       [](TLog& log, bool) -> Owned<TObject> { return New<TLoggingStream>(&log); },
       {"close read whole", "close write whole", "dtor"}},
      {"server",
       [](TLog& log, bool live) -> Owned<TObject> {
         auto server = New<TLoggingServer>(&log);
         if (live) {
           server->SetBind(u"127.0.0.1");
           server->SetPort(u"0");
           server->Start(true);
         }
         return server;
       },
       {"DoBeforeClose whole", "DoBeforeStop whole", "DoAfterClose whole", "DoStop whole", "dtor"}},
  };
  return cases;
}

TEST(Teardown, FreeingThroughOwnedRunsTheSubclassTeardownWhileWhole) {
  for (const TBaseCase& c : Cases()) {
    SCOPED_TRACE(c.base);
    TLog log;
    Owned<TObject> object = c.make(log, true);
    object.reset();
    EXPECT_EQ(log, c.teardown);
  }
}

TEST(TeardownDeathTest, AnObjectFreedPastBeforeDestructionIsReported) {
  if (!TeardownChecked()) GTEST_SKIP() << "this build does not check the destruction protocol";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TBaseCase& c : Cases()) {
    SCOPED_TRACE(c.base);
    EXPECT_DEATH(
        {
          TLog log;
          TObject* raw = c.make(log, false).release();  // freed below by a plain delete, on purpose
          delete raw;
        },
        "Object destroyed without BeforeDestruction");
  }
}

}  // namespace
