// The logger, the message boxer and the gauge, with the global functions around them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/quLogs.h"
#include "base/tavUtils.h"
#include "framework/Framework.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_logger.h"
#include "platform/MainQueue.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"

using namespace vantrel;

namespace {

// One recorded call to the test logger: whether it ended a line, its text, its colour and whether
// it ran on the main thread. The defaulted equality lets a whole list of calls be checked in one
// EXPECT_EQ.
struct TLogCall {
  bool NewLine;
  String Text;
  TColor Color;
  bool OnMainThread;
  bool operator==(const TLogCall&) const = default;
};

// Records each call instead of showing it. Being a TComponent lets the logger holder hear when it
// is destroyed, which ADestroyedLoggerIsUninstalled relies on.
class TTestLogger : public TComponent, public ILogger {
 public:
  std::vector<TLogCall> Calls;
  void LogWrite(const String& s, TColor color) override {
    // The thread is read at call time, so the tests can check that queued writes run on the main
    // thread even when a worker wrote them.
    Calls.push_back({false, s, color, IsMainThread()});
  }
  void LogWriteLn(const String& s, TColor color) override {
    Calls.push_back({true, s, color, IsMainThread()});
  }
};

// Runs what was queued to the main thread until nothing is left.
void Drain() {
  // Loops while a pass still ran something, so work queued by drained work also runs before the
  // checks.
  while (CheckSynchronize(0)) {
  }
}

// Builds the expected record of a WriteLn delivered on the main thread. The colour defaults to
// clNone, which is what calls made without a colour arrive with.
TLogCall Line(const String& text, TColor color = clNone) { return {true, text, color, true}; }

}  // namespace

// With no logger installed, each non-empty Write or WriteLn is kept as its own pending line, and
// empty text adds none. Installing a logger flushes them as a single WriteLn that joins them with
// "\r\n" after each.
TEST(ZelLogger, PendingLinesGoToTheFirstLoggerThenLinesAreQueued) {
  auto logger = New<TLogger>();
  auto sink = New<TTestLogger>();
  logger->WriteLn(u"");
  logger->Write(u"");
  EXPECT_TRUE(logger->PendingLines().empty());
  // The red colour is not kept for pending lines: the flushed call carries clNone.
  logger->WriteLn(u"a", clRed);
  logger->Write(u"b");
  logger->WriteLn(u"c");
  EXPECT_EQ(logger->PendingLines(), (std::vector<String>{u"a", u"b", u"c"}));

  logger->SetLogger(sink.get());
  EXPECT_EQ(logger->Logger(), sink.get());
  EXPECT_EQ(sink->Calls, (std::vector<TLogCall>{Line(u"a\r\nb\r\nc\r\n")}));
  EXPECT_TRUE(logger->PendingLines().empty());

  // Later lines are queued to the main thread, also from the main thread itself, in call order.
  logger->WriteLn(u"d", clNavy);
  // Even on the main thread the write is only queued, so the sink still holds just the flushed
  // call.
  EXPECT_EQ(sink->Calls.size(), 1u);
  std::thread worker([&] {
    logger->WriteLn(u"e");
    logger->Write(u"f", clRed);
  });
  worker.join();
  logger->WriteLn(u"g");
  // Queued calls run in the order they were made: d, then the worker's e and f, then g. Write
  // stays a non-line call and keeps its colour.
  Drain();
  EXPECT_EQ(
      sink->Calls,
      (std::vector<TLogCall>{
          Line(u"a\r\nb\r\nc\r\n"), Line(u"d", clNavy), Line(u"e"), {false, u"f", clRed, true}, Line(u"g")}));
}

TEST(ZelLogger, PendingLinesAreBounded) {
  auto logger = New<TLogger>();
  for (int i = 0; i < 1005; ++i) logger->WriteLn(u"line " + IntToStr(i));
  const std::vector<String> pending = logger->PendingLines();
  ASSERT_EQ(pending.size(), 1000u);
  EXPECT_EQ(pending.front(), u"line 5");
  EXPECT_EQ(pending.back(), u"line 1004");
  auto sink = New<TTestLogger>();
  logger->SetLogger(sink.get());
  ASSERT_EQ(sink->Calls.size(), 1u);
  String expected;
  // The flush is one text of the 1000 kept lines, each followed by "\r\n".
  for (int i = 5; i < 1005; ++i) expected += u"line " + IntToStr(i) + u"\r\n";
  EXPECT_EQ(sink->Calls[0].Text, expected);
}

// A peer's text can put a line of millions of characters into the log: while no logger is
// installed, each kept line is cut and the kept lines together are bounded.
TEST(ZelLogger, PendingLinesAreCutAndTheirTotalIsBounded) {
  // A line longer than kMaxPendingLineChars keeps only that many characters and gets a suffix with
  // its full length. For example, 30000 'v' characters become the bound's worth of 'v' followed by
  // "... (30000 characters)".
  auto logger = New<TLogger>();
  const String huge(30000, u'v');
  logger->WriteLn(huge);
  logger->WriteLn(String(TLogger::kMaxPendingLineChars, u'k'));  // exactly the bound: kept whole
  std::vector<String> pending = logger->PendingLines();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], String(TLogger::kMaxPendingLineChars, u'v') + u"... (30000 characters)");
  EXPECT_EQ(pending[1], String(TLogger::kMaxPendingLineChars, u'k'));

  // 1000 cut lines together exceed kMaxPendingChars, so the oldest are dropped until the total
  // fits. The lower bound checks that dropping stops within two cut lines of the limit.
  for (int i = 0; i < 1000; ++i) logger->WriteLn(IntToStr(i) + huge);
  pending = logger->PendingLines();
  size_t total = 0;
  for (const String& line : pending) total += line.size();
  EXPECT_LE(total, TLogger::kMaxPendingChars);
  EXPECT_GT(total, TLogger::kMaxPendingChars - 2 * TLogger::kMaxPendingLineChars);
  ASSERT_FALSE(pending.empty());
  // "999" plus 30000 characters is 30003 long. The cut keeps "999" and the bound minus 3 'v'
  // characters, then the suffix with 30003.
  EXPECT_EQ(pending.back(),
            u"999" + String(TLogger::kMaxPendingLineChars - 3, u'v') + u"... (30003 characters)");

  // The newest lines reach the logger once it comes.
  auto sink = New<TTestLogger>();
  logger->SetLogger(sink.get());
  ASSERT_EQ(sink->Calls.size(), 1u);
  // The flush adds "\r\n" after each kept line, which is two characters per line beyond the
  // pending total.
  EXPECT_LE(sink->Calls[0].Text.size(), TLogger::kMaxPendingChars + 2 * pending.size());
  EXPECT_TRUE(logger->PendingLines().empty());
}

TEST(ZelLogger, ADestroyedLoggerIsUninstalled) {
  auto logger = New<TLogger>();
  auto sink = New<TTestLogger>();
  logger->SetLogger(sink.get());
  logger->WriteLn(u"queued while installed");
  sink.reset();  // the component goes: the holder hears it and lets go
  EXPECT_EQ(logger->Logger(), nullptr);
  Drain();  // the queued line finds no logger and is dropped
  logger->WriteLn(u"x");
  // Once the installed logger is gone, new writes are kept as pending lines again.
  EXPECT_EQ(logger->PendingLines(), (std::vector<String>{u"x"}));

  // Replacing a logger unlinks the old one: its end no longer touches the holder.
  auto first = New<TTestLogger>();
  auto second = New<TTestLogger>();
  logger->SetLogger(first.get());
  // Installing the first logger flushes the pending "x" to it.
  EXPECT_EQ(first->Calls, (std::vector<TLogCall>{Line(u"x\r\n")}));
  logger->SetLogger(second.get());
  first.reset();
  // Freeing a logger that was already replaced leaves the current one installed.
  EXPECT_EQ(logger->Logger(), second.get());
  // Uninstalled before it is freed, so the holder is left with no logger.
  logger->SetLogger(nullptr);
  second.reset();

  // A logger freed with lines still queued: they never run.
  auto third = New<TTestLogger>();
  logger->SetLogger(third.get());
  logger->WriteLn(u"late");
  logger.reset();
  Drain();
  EXPECT_TRUE(third->Calls.empty());
}

TEST(ZelLogger, ConsoleProgramsWriteToTheDispatcher) {
  // Stands in for a dispatcher log and copies each text into the vector its Lines points at.
  struct TCapture : TObject, ILog {
    std::vector<String>* Lines = nullptr;
    void Write(TLogLevel, const String& text) override { Lines->push_back(text); }
  };
  std::vector<String> lines;
  auto capture = New<TCapture>();
  capture->Lines = &lines;
  // The raw pointer is taken before the capture is moved into the dispatcher, because Uninstall
  // finds the log by this key.
  TObject* key = capture.get();
  LogDispatcher()->Install(lglDebug, std::move(capture));
  // While the program is marked as console, writes go to the dispatcher rather than to pending
  // lines. WriteLn appends "\r\n" and Write does not.
  SetConsoleProgram(true);
  auto logger = New<TLogger>();
  logger->WriteLn(u"one");
  logger->Write(u"two");
  SetConsoleProgram(false);
  logger->WriteLn(u"kept");
  // Removed so the dispatcher does not keep calling a capture that points at this test's local
  // vector.
  LogDispatcher()->Uninstall(key);
  EXPECT_EQ(lines, (std::vector<String>{u"one\r\n", u"two"}));
  EXPECT_EQ(logger->PendingLines(), (std::vector<String>{u"kept"}));
}

TEST(ZelLogger, Ticks) {
  auto logger = New<TLogger>();
  auto sink = New<TTestLogger>();
  logger->SetLogger(sink.get());
  // With no tick begun, both calls return 0 and each logs "No Begin Tick". The one from EndTick
  // comes in clRed and the one from ShowTick comes in clNone.
  EXPECT_EQ(logger->EndTick(u"m"), 0u);
  EXPECT_EQ(logger->ShowTick(u"m"), 0u);
  logger->BeginTick();
  logger->BeginTickDebug();
  // Each Begin adds one running tick, and each EndTick below removes one, taking the count from 2
  // to 0.
  EXPECT_EQ(logger->TickCount(), 2);
  EXPECT_EQ(logger->EndTick(u"debug only"), 0u);
  EXPECT_EQ(logger->EndTick(u"not reported"), 0u);  // debug logging is off
  EXPECT_EQ(logger->TickCount(), 0);
  Drain();
  EXPECT_EQ(sink->Calls, (std::vector<TLogCall>{Line(u"No Begin Tick", clRed), Line(u"No Begin Tick")}));

  sink->Calls.clear();
  // A millisecond count is split into minutes, seconds and milliseconds after the caption padded
  // to 16 columns, in clNavy. For example, 61234 gives 1 min, 1 sec and 234 msec.
  logger->TickMessage(61234u, u"load");
  // An empty caption logs nothing, for both the millisecond and the TTimeSpan overloads: only two
  // lines arrive.
  logger->TickMessage(5u, u"");
  // 15000000 ticks at 10000000 per second is 1.5 seconds, shown as "[00:00:01.5000000]" before the
  // caption.
  logger->TickMessage(TTimeSpan{15000000}, u"span");
  logger->TickMessage(TTimeSpan{1}, u"");
  Drain();
  EXPECT_EQ(sink->Calls,
            (std::vector<TLogCall>{Line(u"load            :   1 min  :   1 sec  : 234 msec", clNavy),
                                   Line(u"[00:00:01.5000000] span", clNavy)}));

  sink->Calls.clear();
  SetDebugLogging(true);
  logger->BeginTickDebug();
  EXPECT_EQ(logger->EndTick(u"debug only"), 0u);  // reported only in a debug build
  logger->BeginTick();
  // Logs the padded-caption form with the time so far.
  logger->ShowTick(u"running");
  EXPECT_EQ(logger->TickCount(), 1);  // it keeps running
  // Ending a plain tick logs the bracketed time-span form with the caption in clNavy, as the
  // checks below expect.
  logger->EndTick(u"done");
  SetDebugLogging(false);
  Drain();
  ASSERT_EQ(sink->Calls.size(), 2u);
  EXPECT_EQ(sink->Calls[0].Text.substr(0, 18), u"running         : ");
  EXPECT_EQ(sink->Calls[1].Text.substr(0, 7), u"[00:00:");
  EXPECT_EQ(sink->Calls[1].Text.substr(sink->Calls[1].Text.size() - 6), u"] done");
  EXPECT_EQ(sink->Calls[1].Color, clNavy);

  logger->BeginTick();  // still running when the logger goes: freed with it
}

TEST(ZelLogger, TimeSpanText) {
  // Pairs a count of ticks with the text TTimeSpan::ToString is expected to give for it.
  struct Case {
    int64_t ticks;
    String text;
  };
  // Ticks per second.
  constexpr int64_t s = 10000000;
  // Days come before a dot, and seven fraction digits appear only when the fraction is non-zero. A
  // negative span gets a leading minus. For example, one day, 2 hours, 3 minutes and 4 seconds
  // gives "1.02:03:04".
  const Case cases[] = {{0, u"00:00:00"},
                        {1, u"00:00:00.0000001"},
                        {15 * s / 10, u"00:00:01.5000000"},
                        {(86400 + 2 * 3600 + 3 * 60 + 4) * s, u"1.02:03:04"},
                        {(3 * 86400 + 59) * s + 5, u"3.00:00:59.0000005"},
                        {-s, u"-00:00:01"},
                        {-(86400 * s + 1), u"-1.00:00:00.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(TTimeSpan{c.ticks}.ToString(), c.text) << c.ticks;
}

TEST(ZelLogger, StopwatchHelpers) {
  TStopwatch watch;
  EXPECT_FALSE(watch.IsRunning());
  // On a stopped watch, StopwatchTimeout starts it and reports no timeout.
  EXPECT_FALSE(StopwatchTimeout(watch, 1000000));
  EXPECT_TRUE(watch.IsRunning());
  watch.Stop();
  const int64_t elapsed = watch.Elapsed().Ticks;
  EXPECT_EQ(watch.Elapsed().Ticks, elapsed);  // stopped: it stands still
  RestartStopwatch(watch);
  EXPECT_TRUE(watch.IsRunning());
  EXPECT_TRUE(StopwatchTimeout(watch, -1));  // more than -1 ms have passed: restarted
  // Reset both zeroes the elapsed time and stops the watch.
  watch.Reset();
  EXPECT_EQ(watch.Elapsed().Ticks, 0);
  EXPECT_FALSE(watch.IsRunning());
}

TEST(ZelLoggerThreads, GlobalFrontEnds) {
  std::vector<TLogger*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock. Every thread must see the
  // same process-wide logger as the main thread.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetLogger(); });
  for (std::thread& t : threads) t.join();
  for (TLogger* l : seen) EXPECT_EQ(l, GetLogger());
  ASSERT_NE(GetLogger(), nullptr);
  EXPECT_EQ(GetMsgBoxer(), GetMsgBoxer());
  EXPECT_EQ(GetGauge(), GetGauge());

  auto sink = New<TTestLogger>();
  GetLogger()->SetLogger(sink.get());
  sink->Calls.clear();  // lines other tests left pending
  WriteLog(u"plain");
  // With no arguments, "%" is left as it stands. With arguments, "%%" becomes a single "%".
  WriteLogFormat(u"100% sure", {});
  WriteLogFormat(u"%d%%", {50}, clRed);
  // This debug line is not among the expected calls.
  WriteDebugLogFormat(u"hidden %d", {1});
  // A false condition returns false and logs nothing.
  EXPECT_FALSE(LogErrorIf(false, u"no error"));
  const int32_t ticks = GetLogger()->TickCount();
  // The exception passes out of RunTimed, and the tick count is back to its earlier value
  // afterwards.
  EXPECT_THROW(RunTimed(u"failing", [] { throw EzelException(u"fails"); }), EzelException);
  EXPECT_EQ(GetLogger()->TickCount(), ticks);
  int ran = 0;
  RunTimedFormat(u"step %d", {2}, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  BeginLogTick();
  // The timed helpers and this tick add no lines to the sink: the expected list holds only the
  // three plain writes.
  EXPECT_EQ(EndLogTickFormat(u"%s", {String(u"x")}), 0u);
  Drain();
  EXPECT_EQ(sink->Calls, (std::vector<TLogCall>{Line(u"plain"), Line(u"100% sure"), Line(u"50%", clRed)}));
  // Leaves the shared global logger with nothing installed for later tests.
  GetLogger()->SetLogger(nullptr);
}

TEST(ZelLogger, LogErrorWritesTheFileLogAndDarkRed) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zellogger-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder, so the pattern must be a writable
  // buffer.
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  ::setenv("LOGS_DIRECTORY", folder.c_str(), 1);
  auto sink = New<TTestLogger>();
  GetLogger()->SetLogger(sink.get());
  sink->Calls.clear();
  // LogError returns true. It sends the text in clDarkRed to the installed logger and also writes
  // it to a log file under LOGS_DIRECTORY.
  EXPECT_TRUE(LogError(u"boom"));
  Drain();
  EXPECT_EQ(sink->Calls, (std::vector<TLogCall>{Line(u"boom", clDarkRed)}));
  GetLogger()->SetLogger(nullptr);

  // Waits for pooled work, so the file write has finished before the file is read.
  ASSERT_TRUE(test_support::DrainPool());
  const std::filesystem::path file =
      folder / "Tesmarin" / "Logs" / "tests_framework" / StringToUtf8(GetLogFileName(String()));
  EXPECT_EQ(test_support::ParseFileLog(test_support::ReadFileBytes(file)), std::vector<String>{u"boom"});
  ::unsetenv("LOGS_DIRECTORY");
  std::filesystem::remove_all(folder);
}

namespace {

// The arguments of one question put to the test boxer. Timeout is -1 for InputMsg, which takes no
// timeout.
struct TAsked {
  String Msg;
  TMsgChoices Choices;
  TMsgChoice Default, Cancel;
  TMsgKind Kind;
  int32_t Timeout;
};

// Records each question and status call. It answers with Answer, and for input it hands back
// Typed.
class TTestBoxer : public TComponent, public IMsgBoxer {
 public:
  std::vector<TAsked> Asked;
  std::vector<String> Status;
  TModalResult Answer = mrNone;
  String Typed;
  TModalResult OutMsg(const String& msg, TMsgChoices choices, TMsgChoice def, TMsgChoice cancel,
                      TMsgKind kind, int32_t timeout) override {
    Asked.push_back({msg, choices, def, cancel, kind, timeout});
    return Answer;
  }
  TModalResult InputMsg(String& result, const String& msg, TMsgChoices choices, TMsgChoice def,
                        TMsgChoice cancel, TMsgKind kind) override {
    Asked.push_back({msg, choices, def, cancel, kind, -1});
    // The typed text is handed back whatever Answer is.
    result = Typed;
    return Answer;
  }
  void ShowStatus(const String& msg, TObject* sender) override {
    Status.push_back(u"show " + msg + Who(sender));
  }
  void AppendStatus(const String& msg, TObject* sender) override {
    Status.push_back(u"append " + msg + Who(sender));
  }
  void HideStatus(TObject* sender) override { Status.push_back(u"hide" + Who(sender)); }
  // The TMsgBoxer under test, so Who can tell whether a status call came with the boxer itself as
  // sender.
  TObject* Boxer = nullptr;

 private:
  String Who(TObject* sender) const { return sender == Boxer ? u" (boxer)" : u" (other)"; }
};

}  // namespace

// With no implementation installed, every yes-or-no helper returns true, and the input helpers
// return true while leaving the value unchanged.
TEST(ZelMsgBoxer, DefaultsWithoutAnImplementation) {
  auto boxer = New<TMsgBoxer>();
  EXPECT_TRUE(boxer->MsgYes(u"q"));
  EXPECT_TRUE(boxer->MsgNo(u"q"));
  EXPECT_TRUE(boxer->MsgOk(u"q"));
  EXPECT_TRUE(boxer->MsgCancel(u"q"));
  EXPECT_TRUE(boxer->MsgWarning(u"q"));
  EXPECT_TRUE(boxer->MsgNotice(u"q"));
  EXPECT_TRUE(boxer->MsgError(u"q"));
  EXPECT_TRUE(boxer->MsgStop(u"q"));
  String value = u"kept";
  EXPECT_TRUE(boxer->MsgInput(value, u"name?"));
  EXPECT_TRUE(boxer->MsgPassword(value, u"%s?", {String(u"pin")}));
  EXPECT_EQ(value, u"kept");
  // Indexed by the choice value itself, in enumeration order from mcYes. mcHelp maps to mrNone.
  const TModalResult defaults[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                   mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
  for (int c = mcYes; c <= mcHelp; ++c) {
    EXPECT_EQ(TMsgBoxer::DefaultResult(TMsgChoice(c)), defaults[c]) << c;
    // Without an implementation, MsgCustom returns DefaultResult of the default choice, whatever
    // the choices, cancel, kind and timeout.
    EXPECT_EQ(boxer->MsgCustom(u"m", TMsgChoices{}, TMsgChoice(c), mcNo, msgkNormal, 5), defaults[c]);
  }
  // Does nothing without an implementation. On TMsgBoxer the sender comes before the message.
  boxer->ShowStatus(nullptr, u"nothing happens");
}

TEST(ZelMsgBoxer, ForwardsTheQuestions) {
  auto boxer = New<TMsgBoxer>();
  auto impl = New<TTestBoxer>();
  impl->Boxer = boxer.get();
  boxer->SetMsgBoxer(impl.get());

  struct Case {
    std::function<bool(TMsgBoxer&)> Ask;
    TMsgChoices Choices;
    TMsgChoice Default, Cancel;
    TMsgKind Kind;
    // The answers for which the helper returns true. MsgNo counts both mrNo and mrCancel.
    std::vector<TModalResult> TrueFor;
  };
  const TMsgChoices okCancel{mcOK, mcCancel}, yesNo{mcYes, mcNo}, ok{mcOK};
  const Case cases[] = {
      {[](TMsgBoxer& b) { return b.MsgOk(u"q"); }, okCancel, mcOK, mcCancel, msgkWarning, {mrOk}},
      {[](TMsgBoxer& b) { return b.MsgCancel(u"q"); }, okCancel, mcCancel, mcOK, msgkWarning, {mrCancel}},
      {[](TMsgBoxer& b) { return b.MsgYes(u"q"); }, yesNo, mcYes, mcNo, msgkConfirmation, {mrYes}},
      {[](TMsgBoxer& b) { return b.MsgNo(u"q"); }, yesNo, mcNo, mcNo, msgkConfirmation, {mrNo, mrCancel}},
      {[](TMsgBoxer& b) { return b.MsgWarning(u"q"); }, yesNo, mcYes, mcNo, msgkWarning, {mrYes}},
      {[](TMsgBoxer& b) { return b.MsgNotice(u"q"); }, ok, mcOK, mcOK, msgkWarning, {mrOk}},
      {[](TMsgBoxer& b) { return b.MsgError(u"q"); }, ok, mcOK, mcOK, msgkError, {mrOk}},
      {[](TMsgBoxer& b) { return b.MsgStop(u"q"); }, ok, mcOK, mcOK, msgkError, {mrOk}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each helper is tried against five answers, so its whole true-or-false table is checked along
    // with the arguments it forwards.
    for (TModalResult answer : {mrNone, mrOk, mrCancel, mrYes, mrNo}) {
      impl->Asked.clear();
      impl->Answer = answer;
      const bool expected = std::find(c.TrueFor.begin(), c.TrueFor.end(), answer) != c.TrueFor.end();
      EXPECT_EQ(c.Ask(*boxer), expected) << i << " " << answer;
      ASSERT_EQ(impl->Asked.size(), 1u);
      EXPECT_EQ(impl->Asked[0].Msg, u"q");
      EXPECT_TRUE(impl->Asked[0].Choices == c.Choices) << i;
      EXPECT_EQ(impl->Asked[0].Default, c.Default) << i;
      EXPECT_EQ(impl->Asked[0].Cancel, c.Cancel) << i;
      EXPECT_EQ(impl->Asked[0].Kind, c.Kind) << i;
      // The helpers always pass a timeout of 0.
      EXPECT_EQ(impl->Asked[0].Timeout, 0);
    }
  }

  impl->Asked.clear();
  impl->Answer = mrOk;
  impl->Typed = u"typed";
  String value;
  // The message is formatted with the arguments and asked as msgkConfirmation. On mrOk the typed
  // text lands in value.
  EXPECT_TRUE(boxer->MsgInput(value, u"Name of %s?", {String(u"x")}));
  EXPECT_EQ(value, u"typed");
  EXPECT_EQ(impl->Asked[0].Msg, u"Name of x?");
  EXPECT_EQ(impl->Asked[0].Kind, msgkConfirmation);
  EXPECT_TRUE(boxer->MsgPassword(value, u"PIN"));
  EXPECT_EQ(impl->Asked[1].Kind, msgkPassword);
  impl->Answer = mrCancel;
  EXPECT_FALSE(boxer->MsgInput(value, u"again"));

  // Locks nest; while locked nothing is asked and the defaults answer.
  impl->Asked.clear();
  impl->Answer = mrNo;
  // Locks are counted: two locks and one unlock still leave the boxer locked.
  boxer->SetLocked(true);
  boxer->SetLocked(true);
  boxer->SetLocked(false);
  EXPECT_TRUE(boxer->Locked());
  // While locked, MsgYes returns its default of true even though the implementation would answer
  // mrNo.
  EXPECT_TRUE(boxer->MsgYes(u"q"));
  EXPECT_TRUE(impl->Asked.empty());
  boxer->SetLocked(false);
  EXPECT_FALSE(boxer->MsgYes(u"q"));

  impl->Asked.clear();
  Scoped<TStringList> lines;
  for (int i = 1; i <= 31; ++i) lines.Add(IntToStr(i));
  // MsgList joins at most 30 lines with "\r". With 31 lines it adds "\r..." after the thirtieth.
  boxer->MsgList(lines, msgkError);
  String expected;
  for (int i = 1; i <= 30; ++i) expected += (i > 1 ? u"\r" : u"") + IntToStr(i);
  EXPECT_EQ(impl->Asked[0].Msg, expected + u"\r...");
  EXPECT_EQ(impl->Asked[0].Kind, msgkError);
  // Removing the 31st line leaves exactly 30, so no ellipsis is added.
  lines.Delete(30);
  boxer->MsgList(lines, msgkNormal);
  EXPECT_EQ(impl->Asked[1].Msg, expected);
  // A Variant is shown as its text, as information with only an OK choice.
  boxer->MsgShow(Variant(42));
  EXPECT_EQ(impl->Asked[2].Msg, u"42");
  EXPECT_EQ(impl->Asked[2].Kind, msgkInformation);
  EXPECT_TRUE(impl->Asked[2].Choices == TMsgChoices{mcOK});

  // A null sender is replaced by the boxer itself, while a given sender is passed through.
  boxer->ShowStatus(nullptr, u"a");
  boxer->AppendStatus(impl.get(), u"b");
  boxer->HideStatus(nullptr);
  EXPECT_EQ(impl->Status, (std::vector<String>{u"show a (boxer)", u"append b (other)", u"hide (boxer)"}));

  // Freeing the implementation uninstalls it, so later questions fall back to the defaults.
  impl.reset();
  EXPECT_EQ(boxer->MsgBoxer(), nullptr);
  EXPECT_TRUE(boxer->MsgYes(u"q"));
}

namespace {
class TTestGauge : public TComponent, public IGauge {
 public:
  std::vector<String> Ops;
  void DoGaugeOperation(TGaugeOperation op, bool forSub, int32_t value, const String& text) override {
    // Indexed by the operation value, in the order max, pos, step, text.
    static const char16_t* names[] = {u"max", u"pos", u"step", u"text"};
    Ops.push_back(String(names[op]) + (forSub ? u" sub " : u" main ") + IntToStr(value) + u" " + text);
  }
};
}  // namespace

TEST(ZelGauge, Operations) {
  auto gauge = New<TGauge>();
  gauge->Reset();
  // With no control installed, nothing happens.
  gauge->SetPosition(1, 3);  // nothing installed: nothing happens
  auto control = New<TTestGauge>();
  gauge->SetControl(control.get());
  // Reset sends an empty main text, zero positions and maxima of 100 for both bars. SetMax and
  // SetSubMax each zero their position before sending the new maximum.
  gauge->Reset();
  gauge->SetMax(50);
  gauge->SetSubMax(7);
  // With a count, the position is sent as a rounded percentage: 1 of 3 becomes 33 and 2 of 3
  // becomes 67. Likewise, -1 of 8 is -12.5, sent as -13.
  gauge->SetPosition(1, 3);
  gauge->SetPosition(2, 3);
  gauge->SetSubPosition(1, 2);
  gauge->SetSubPosition(-1, 8);
  gauge->SetPosition(5, 0);  // no count: nothing
  // Without a count, the value is sent as it is.
  gauge->SetPosition(9);
  gauge->SetSubPosition(4);
  // Text goes to the sub part, and the format form expands "%d%%" with 5 to "5%".
  gauge->SetText(u"t");
  gauge->SetText(u"%d%%", {5});
  EXPECT_EQ(control->Ops, (std::vector<String>{
                              u"text main 0 ", u"pos main 0 ", u"max main 100 ", u"pos sub 0 ",
                              u"max sub 100 ", u"pos main 0 ", u"max main 50 ", u"pos sub 0 ", u"max sub 7 ",
                              u"pos main 33 ", u"pos main 67 ", u"pos sub 50 ", u"pos sub -13 ",
                              u"pos main 9 ", u"pos sub 4 ", u"text sub 0 t", u"text sub 0 5%"}));
  // Freeing the control uninstalls it, and the later SetMax does nothing.
  control.reset();
  EXPECT_EQ(gauge->Control(), nullptr);
  gauge->SetMax(1);
}
