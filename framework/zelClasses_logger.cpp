/*
 * Implements three process-wide front ends and the logging helpers built on them. TLogger passes
 * lines to an attached ILogger through the main queue, keeps a bounded backlog while none is
 * attached, and writes straight to the log dispatcher in a console program; TMsgBoxer and TGauge
 * forward dialogs and progress to an attached implementation. Each front end registers for free
 * notification on its implementation's component, when it is one, and drops the pointer when that
 * component is removed. The three live in TProcessObject holders that share one enlisting
 * function, which registers a single shutdown finaliser for all of them. Timing uses TStopwatch,
 * and the logger keeps running ticks on a stack that BeginTick pushes and EndTick pops.
 */
#include "framework/zelClasses_logger.h"

#include <cstdio>

#include "base/quLogs.h"
#include "base/quUtils.h"
#include "base/tavUtils.h"
#include "platform/MainQueue.h"
#include "platform/ProcessObject.h"

namespace vantrel {

// ---- time spans and stopwatches -----------------------------------------------------------------

String TTimeSpan::ToString() const {
  // Ticks are 100 ns units, so 10,000,000 make a second; 90061.5 seconds prints as
  // "1.01:01:01.5000000".
  constexpr int64_t kSecond = 10000000, kDay = 86400 * kSecond;
  // The magnitude without overflowing for the most negative span.
  const uint64_t total = Ticks < 0 ? uint64_t(0) - uint64_t(Ticks) : uint64_t(Ticks);
  const uint64_t days = total / kDay, rest = total % kDay;
  const uint64_t seconds = rest / kSecond, fraction = rest % kSecond;
  char text[64];
  // n is the running write offset into the buffer for the pieces that follow.
  int n = std::snprintf(text, sizeof text, "%s", Ticks < 0 ? "-" : "");
  if (days > 0)
    n += std::snprintf(text + n, sizeof text - size_t(n), "%llu.", static_cast<unsigned long long>(days));
  // rest is under one day, so the hours always fit in two digits.
  n += std::snprintf(text + n, sizeof text - size_t(n), "%02llu:%02llu:%02llu",
                     static_cast<unsigned long long>(seconds / 3600),
                     static_cast<unsigned long long>(seconds / 60 % 60),
                     static_cast<unsigned long long>(seconds % 60));
  // The fraction appears only when nonzero, and then always as seven digits.
  if (fraction > 0)
    std::snprintf(text + n, sizeof text - size_t(n), ".%07llu", static_cast<unsigned long long>(fraction));
  return Latin1ToString(text);
}

TStopwatch TStopwatch::StartNew() {
  TStopwatch stopwatch;
  stopwatch.Start();
  return stopwatch;
}

void TStopwatch::Start() {
  // A second Start does not move the start time, so the running stretch is not lost.
  if (FRunning) return;
  FStarted = TClock::now();
  FRunning = true;
}

void TStopwatch::Stop() {
  if (!FRunning) return;
  // Each Start/Stop pair adds its stretch, so the elapsed time accumulates until Reset.
  FElapsed += TClock::now() - FStarted;
  FRunning = false;
}

void TStopwatch::Reset() {
  FElapsed = TClock::duration::zero();
  FRunning = false;
}

TTimeSpan TStopwatch::Elapsed() const {
  TClock::duration elapsed = FElapsed;
  if (FRunning) elapsed += TClock::now() - FStarted;
  // Nanoseconds divided by 100 give ticks in the unit TTimeSpan uses.
  return TTimeSpan{std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100};
}

// Timing begins at construction, so a tick counts from the moment PushTick creates it.
TStopwatchItem::TStopwatchItem(bool debugOnly) : FDebugOnly(debugOnly) { FStopwatch.Start(); }

namespace {
// Atomic flags can be read and set from any thread without a lock.
std::atomic<bool> gDebugLogging{false};
std::atomic<bool> gConsoleProgram{false};

// The component behind an implementation, when it is one.
template <class I>
TComponent* ComponentOf(I* implementation) {
  return dynamic_cast<TComponent*>(implementation);
}
}  // namespace

bool DebugLogging() { return gDebugLogging.load(); }
void SetDebugLogging(bool value) { gDebugLogging.store(value); }
bool IsDebugLogging() { return IsDebugMode || DebugLogging(); }
bool ConsoleProgram() { return gConsoleProgram.load(); }
void SetConsoleProgram(bool value) { gConsoleProgram.store(value); }

// ---- TLogger ------------------------------------------------------------------------------------

TLogger::TLogger() : FTicks(New<TStopwatchStack>()) {}

void TLogger::BeforeDestruction() noexcept {
  RemoveQueuedEvents(this);  // queued lines never reach a logger through a freed TLogger
  // Detaching here also drops the free notification registration on the logger's component.
  SetLogger(nullptr);
  {
    std::lock_guard<std::mutex> lock(FLock);
    FLogs.clear();
    FLogChars = 0;
  }
  {
    // Ticks still running go with the logger that holds them.
    std::lock_guard<std::mutex> lock(FTickLock);
    while (FTicks->Count() > 0) FreeObject(FTicks->Pop());
  }
  TComponent::BeforeDestruction();
}

// FLogger is read under the same lock that SetLogger and Notification change it under.
ILogger* TLogger::Logger() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLogger;
}

std::vector<String> TLogger::PendingLines() const {
  std::lock_guard<std::mutex> lock(FLock);
  return std::vector<String>(FLogs.begin(), FLogs.end());
}

void TLogger::SetLogger(ILogger* logger) {
  // dynamic_cast yields nullptr when the logger is not a component, and then no free notification
  // is used.
  TComponent* const component = ComponentOf(logger);
  TComponent* old = nullptr;
  String pending;
  {
    std::lock_guard<std::mutex> lock(FLock);
    old = FLoggerComponent;
    FLogger = logger;
    FLoggerComponent = component;
    if (logger && !FLogs.empty()) {
      // Each line is followed by CRLF, so the reserve is the stored chars plus two per line: "a"
      // and "bc" give 7 for "a\r\nbc\r\n".
      pending.reserve(FLogChars + 2 * FLogs.size());
      for (const String& line : FLogs) pending += line + u"\r\n";
      FLogs.clear();
      FLogChars = 0;
    }
  }
  // Notification registrations change outside the lock, and only when the component differs, so
  // reattaching the same logger keeps its registration.
  if (old && old != component) RemoveFreeNotification(old);
  if (component && component != old) FreeNotification(component);
  // The backlog goes out as one line after the lock is released, in no colour; the colours were
  // dropped when the lines were kept.
  if (!pending.empty()) logger->LogWriteLn(pending, clNone);
}

void TLogger::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    std::lock_guard<std::mutex> lock(FLock);
    // Once cleared, Logger() returns nullptr, so a line already queued for the removed logger is
    // dropped when it runs.
    if (component && component == FLoggerComponent) {
      FLogger = nullptr;
      FLoggerComponent = nullptr;
    }
  }
  TComponent::Notification(component, operation);
}

void TLogger::Put(const String& log, TColor color, bool newLine) {
  if (log.empty()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Three routes: with no logger and no console the line is kept, with a logger it is queued,
    // and in a console program without one it goes to the dispatcher.
    if (!FLogger && !ConsoleProgram()) {
      KeepPending(log);  // the colour is dropped
      return;
    }
  }
  if (Logger()) {
    ForceQueue(
        [this, log, color, newLine] {
          // The logger is looked up again when the event runs, because it may have been detached
          // since the line was queued.
          if (ILogger* logger = Logger()) {
            if (newLine)
              logger->LogWriteLn(log, color);
            else
              logger->LogWrite(log, color);
          }
        },
        this);
    return;
  }
  if (TLogDispatcher* dispatcher = LogDispatcher()) {  // a console program without a logger
    if (newLine)
      dispatcher->WriteLn(log);
    else
      dispatcher->Write(log);
  }
}

// Runs under FLock, taken by Put.
void TLogger::KeepPending(const String& log) {
  // A line is cut before it is copied: a huge line costs no more memory than a short one.
  if (log.size() > kMaxPendingLineChars)
    FLogs.push_back(log.substr(0, kMaxPendingLineChars) +
                    Format(msg::SLogLineCut, {static_cast<int64_t>(log.size())}));
  else
    FLogs.push_back(log);
  // FLogChars counts the stored, possibly cut, text, so it matches what the trimming below
  // subtracts.
  FLogChars += FLogs.back().size();
  // The oldest lines go first until both the line and the character limits hold.
  while (FLogs.size() > kMaxPendingLines || FLogChars > kMaxPendingChars) {
    FLogChars -= FLogs.front().size();
    FLogs.pop_front();
  }
}

void TLogger::Write(const String& log, TColor color) { Put(log, color, false); }
void TLogger::WriteLn(const String& log, TColor color) { Put(log, color, true); }

void TLogger::PushTick(bool debugOnly) {
  // The item is made and its clock started before the lock is taken.
  auto tick = New<TStopwatchItem>(debugOnly);
  std::lock_guard<std::mutex> lock(FTickLock);
  FTicks->Push(tick.release());  // the logger owns it now: EndTick or the logger's end frees it
}

void TLogger::BeginTick() { PushTick(false); }
void TLogger::BeginTickDebug() { PushTick(true); }

int32_t TLogger::TickCount() const {
  std::lock_guard<std::mutex> lock(FTickLock);
  return FTicks->Count();
}

uint32_t TLogger::EndTick(const String& msg) {
  Owned<TStopwatchItem> tick;
  {
    std::lock_guard<std::mutex> lock(FTickLock);
    // Owned frees the popped tick on every return from here.
    if (FTicks->Count() > 0) tick.reset(FTicks->Pop());  // ours again, freed below
  }
  // An EndTick without a matching BeginTick writes a red notice and returns 0.
  if (!tick) {
    WriteLn(msg::SNoBeginTick, clRed);
    return 0;
  }
  tick->Stopwatch().Stop();
  uint32_t result = 0;
  // Even when not reported, the tick is popped and freed and the result is 0; a debug-only tick is
  // reported only in debug mode.
  if (IsDebugLogging() && (!tick->DebugOnly() || IsDebugMode)) {
    const TTimeSpan elapsed = tick->Stopwatch().Elapsed();
    // The milliseconds are truncated toward zero.
    result = static_cast<uint32_t>(elapsed.Ticks / TTimeSpan::TicksPerMillisecond);
    TickMessage(elapsed, msg);
  }
  return result;
}

uint32_t TLogger::ShowTick(const String& msg) {
  int64_t elapsed = -1;
  {
    std::lock_guard<std::mutex> lock(FTickLock);
    // Peek leaves the tick running and on the stack, so a later EndTick still measures from
    // BeginTick.
    if (FTicks->Count() > 0) elapsed = FTicks->Peek()->Stopwatch().ElapsedMilliseconds();
  }
  if (elapsed < 0) {
    WriteLn(msg::SNoBeginTick, clNone);
    return 0;
  }
  const auto milliseconds = static_cast<uint32_t>(elapsed);
  // Unlike EndTick, this reports without checking debug logging; only an empty message writes
  // nothing.
  TickMessage(milliseconds, msg);
  return milliseconds;
}

void TLogger::TickMessage(TTimeSpan span, const String& msg) {
  if (msg.empty()) return;
  WriteLn(Format(msg::STickSpanMessage, {span.ToString(), msg}), clNavy);
}

void TLogger::TickMessage(uint32_t milliseconds, const String& msg) {
  if (msg.empty()) return;
  // Minutes are not wrapped: 125,430 ms gives 2 minutes, 5 seconds, 430 ms.
  WriteLn(Format(msg::STickMessage, {msg, int64_t(milliseconds / 60000), int64_t(milliseconds / 1000 % 60),
                                     int64_t(milliseconds % 1000)}),
          clNavy);
}

// ---- TMsgBoxer ----------------------------------------------------------------------------------

void TMsgBoxer::BeforeDestruction() noexcept {
  // Detaching drops the free notification registration on the implementation's component.
  SetMsgBoxer(nullptr);
  TComponent::BeforeDestruction();
}

void TMsgBoxer::SetMsgBoxer(IMsgBoxer* msgBoxer) {
  TComponent* const component = ComponentOf(msgBoxer);
  // The old registration is removed only when a different component, or none, replaces it.
  if (FMsgBoxerComponent && FMsgBoxerComponent != component) RemoveFreeNotification(FMsgBoxerComponent);
  FCustomMsgBoxer = msgBoxer;
  if (component && component != FMsgBoxerComponent) FreeNotification(component);
  FMsgBoxerComponent = component;
}

void TMsgBoxer::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component && component == FMsgBoxerComponent) {
    FCustomMsgBoxer = nullptr;
    FMsgBoxerComponent = nullptr;
  }
  TComponent::Notification(component, operation);
}

// A counter, not a flag, so locks nest and each true needs its own false.
void TMsgBoxer::SetLocked(bool value) {
  if (value)
    ++FLockCount;
  else
    --FLockCount;
}

TModalResult TMsgBoxer::DefaultResult(TMsgChoice choice) {
  switch (choice) {
    case mcYes: return mrYes;
    case mcNo: return mrNo;
    case mcOK: return mrOk;
    case mcCancel: return mrCancel;
    case mcAbort: return mrAbort;
    case mcRetry: return mrRetry;
    case mcIgnore: return mrIgnore;
    case mcAll: return mrAll;
    case mcNoToAll: return mrNoToAll;
    case mcYesToAll: return mrYesToAll;
    // mcHelp has no modal result of its own, and a value outside the enum also gives mrNone.
    case mcHelp: return mrNone;
  }
  return mrNone;
}

TModalResult TMsgBoxer::MsgCustom(const String& msg, TMsgChoices choices, TMsgChoice defaultChoice,
                                  TMsgChoice cancelChoice, TMsgKind kind, int32_t timeout) {
  if (Forwarding()) return FCustomMsgBoxer->OutMsg(msg, choices, defaultChoice, cancelChoice, kind, timeout);
  // Without forwarding the answer is the default choice's result, so MsgOk, MsgCancel, MsgYes,
  // MsgNo and MsgWarning all return true.
  return DefaultResult(defaultChoice);
}

bool TMsgBoxer::MsgOk(const String& s) {
  return MsgCustom(s, TMsgChoices{mcOK, mcCancel}, mcOK, mcCancel, msgkWarning, 0) == mrOk;
}
bool TMsgBoxer::MsgCancel(const String& s) {
  return MsgCustom(s, TMsgChoices{mcOK, mcCancel}, mcCancel, mcOK, msgkWarning, 0) == mrCancel;
}
bool TMsgBoxer::MsgYes(const String& s) {
  return MsgCustom(s, TMsgChoices{mcYes, mcNo}, mcYes, mcNo, msgkConfirmation, 0) == mrYes;
}
bool TMsgBoxer::MsgNo(const String& s) {
  const TModalResult r = MsgCustom(s, TMsgChoices{mcYes, mcNo}, mcNo, mcNo, msgkConfirmation, 0);
  // A cancelled dialog counts as a no.
  return r == mrNo || r == mrCancel;
}
bool TMsgBoxer::MsgWarning(const String& s) {
  return MsgCustom(s, TMsgChoices{mcYes, mcNo}, mcYes, mcNo, msgkWarning, 0) == mrYes;
}
bool TMsgBoxer::MsgNotice(const String& s) {
  return MsgCustom(s, TMsgChoices{mcOK}, mcOK, mcOK, msgkWarning, 0) == mrOk;
}
bool TMsgBoxer::MsgError(const String& s) {
  return MsgCustom(s, TMsgChoices{mcOK}, mcOK, mcOK, msgkError, 0) == mrOk;
}
bool TMsgBoxer::MsgStop(const String& s) {
  return MsgCustom(s, TMsgChoices{mcOK}, mcOK, mcOK, msgkError, 0) == mrOk;
}

TModalResult TMsgBoxer::Input(String& result, const String& msg, TMsgKind kind) {
  if (Forwarding())
    return FCustomMsgBoxer->InputMsg(result, msg, TMsgChoices{mcOK, mcCancel}, mcOK, mcCancel, kind);
  // Without forwarding this answers mrOk and leaves result unchanged.
  return DefaultResult(mcOK);
}

bool TMsgBoxer::MsgInput(String& result, const String& msg) {
  return Input(result, msg, msgkConfirmation) == mrOk;
}
bool TMsgBoxer::MsgInput(String& result, const String& msg, std::initializer_list<FormatArg> args) {
  return MsgInput(result, Format(msg, args));
}
bool TMsgBoxer::MsgPassword(String& result, const String& msg) {
  return Input(result, msg, msgkPassword) == mrOk;
}
bool TMsgBoxer::MsgPassword(String& result, const String& msg, std::initializer_list<FormatArg> args) {
  return MsgPassword(result, Format(msg, args));
}

void TMsgBoxer::MsgShow(const Variant& value) {
  MsgCustom(VarToStr(value), TMsgChoices{mcOK}, mcOK, mcOK, msgkInformation, 0);
}

void TMsgBoxer::MsgList(const TStrings& strings, TMsgKind kind) {
  constexpr int32_t kShown = 30;
  String text;
  // At most 30 lines are shown, joined by CR; 31 strings give the first 30 followed by a line
  // "...".
  for (int32_t i = 0; i < strings.Count() && i < kShown; ++i) {
    if (i > 0) text += u'\r';
    text += strings[i];
  }
  if (strings.Count() > kShown) text += u"\r...";
  MsgCustom(text, TMsgChoices{mcOK}, mcOK, mcOK, kind, 0);
}

void TMsgBoxer::ShowStatus(TObject* sender, const String& msg) {
  // Status calls need only an attached implementation, not Forwarding, and name this object as
  // sender when none is given.
  if (FCustomMsgBoxer) FCustomMsgBoxer->ShowStatus(msg, sender ? sender : this);
}
void TMsgBoxer::AppendStatus(TObject* sender, const String& msg) {
  if (FCustomMsgBoxer) FCustomMsgBoxer->AppendStatus(msg, sender ? sender : this);
}
void TMsgBoxer::HideStatus(TObject* sender) {
  if (FCustomMsgBoxer) FCustomMsgBoxer->HideStatus(sender ? sender : this);
}

// ---- TGauge -------------------------------------------------------------------------------------

void TGauge::BeforeDestruction() noexcept {
  SetControl(nullptr);
  TComponent::BeforeDestruction();
}

void TGauge::SetControl(IGauge* control) {
  TComponent* const component = ComponentOf(control);
  if (FControlComponent && FControlComponent != component) RemoveFreeNotification(FControlComponent);
  FControl = control;
  if (component && component != FControlComponent) FreeNotification(component);
  FControlComponent = component;
}

void TGauge::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component && component == FControlComponent) {
    FControl = nullptr;
    FControlComponent = nullptr;
  }
  TComponent::Notification(component, operation);
}

void TGauge::Send(TGaugeOperation operation, bool forSub, int32_t value, const String& text) {
  if (FControl) FControl->DoGaugeOperation(operation, forSub, value, text);
}

void TGauge::Reset() {
  // Both bars go back to position 0 of 100 and the text is cleared, only when a control is
  // attached.
  if (!FControl) return;
  Send(goText, false, 0);
  Send(goPosition, false, 0);
  Send(goMax, false, 100);
  Send(goPosition, true, 0);
  Send(goMax, true, 100);
}

void TGauge::SetMax(int32_t value) {
  // The position is set to 0 before the new maximum is sent.
  Send(goPosition, false, 0);
  Send(goMax, false, value);
}

void TGauge::SetSubMax(int32_t value) {
  Send(goPosition, true, 0);
  Send(goMax, true, value);
}

void TGauge::SetPosition(int32_t value) { Send(goPosition, false, value); }
void TGauge::SetSubPosition(int32_t value) { Send(goPosition, true, value); }

void TGauge::SetPosition(int32_t position, int32_t count) {
  // The position becomes a rounded percentage, 1 of 3 giving 33; a count of 0 or less sends
  // nothing.
  if (count > 0 && FControl) SetPosition(static_cast<int32_t>(MulDivRound64(position, 100, count)));
}

void TGauge::SetSubPosition(int32_t position, int32_t count) {
  if (count > 0 && FControl) SetSubPosition(static_cast<int32_t>(MulDivRound64(position, 100, count)));
}

// The text always goes out with forSub set to true.
void TGauge::SetText(const String& s) { Send(goText, true, 0, s); }
void TGauge::SetText(const String& s, std::initializer_list<FormatArg> args) {
  if (FControl) SetText(Format(s, args));
}

// ---- the process-wide objects -------------------------------------------------------------------

namespace {

void FreeFrontEnds();

// Outside the holders' locks: after shutdown AddFinalizer runs the finaliser at once.
void EnlistFrontEnds() {
  static std::once_flag registered;
  // call_once registers the finaliser once, however many of the three holders call this.
  std::call_once(registered, [] { AddFinalizer(rsServices, FreeFrontEnds); });
}

// Each holder gets the shared enlisting function and a factory for its object.
constinit TProcessObject<TLogger> gLogger(&EnlistFrontEnds, [] { return New<TLogger>(); });
constinit TProcessObject<TGauge> gGauge(&EnlistFrontEnds, [] { return New<TGauge>(); });
constinit TProcessObject<TMsgBoxer> gMsgBoxer(&EnlistFrontEnds, [] { return New<TMsgBoxer>(); });

// Shutdown frees the three in their order: the logger, the gauge, the message boxer.
void FreeFrontEnds() {
  gLogger.Finalize();
  gGauge.Finalize();
  gMsgBoxer.Finalize();
}

}  // namespace

TLogger* GetLogger() { return gLogger.Get(); }
TMsgBoxer* GetMsgBoxer() { return gMsgBoxer.Get(); }
TGauge* GetGauge() { return gGauge.Get(); }

// ---- global functions ---------------------------------------------------------------------------

void WriteLog(const String& log, TColor color) {
  if (TLogger* logger = GetLogger()) logger->WriteLn(log, color);
}

void WriteLogFormat(const String& format, std::initializer_list<FormatArg> args, TColor color) {
  // With no arguments the text is written as it stands, so format markers in it are not
  // interpreted.
  WriteLog(args.size() == 0 ? format : Format(format, args), color);
}

void WriteDebugLogFormat(const String& format, std::initializer_list<FormatArg> args, TColor color) {
  if (IsDebugLogging()) WriteLogFormat(format, args, color);
}

// The error goes to the log file and, in dark red, to the logger; the condition is returned so the
// call can sit in an if.
bool LogErrorIf(bool condition, const String& text) {
  if (condition) {
    LogToFile(text);
    WriteLog(text, clDarkRed);
  }
  return condition;
}

bool LogError(const String& text) { return LogErrorIf(true, text); }

void BeginLogTick() {
  if (TLogger* logger = GetLogger()) logger->BeginTick();
}

void BeginLogTickDebug() {
  if (TLogger* logger = GetLogger()) logger->BeginTickDebug();
}

uint32_t EndLogTick(const String& msg) {
  TLogger* logger = GetLogger();
  return logger ? logger->EndTick(msg) : 0;
}

uint32_t EndLogTickFormat(const String& format, std::initializer_list<FormatArg> args) {
  return EndLogTick(Format(format, args));
}

void RunTimed(const String& msg, const std::function<void()>& proc) {
  BeginLogTick();
  // The tick is ended on both paths and the exception is rethrown, so the logger's tick stack
  // stays balanced.
  try {
    proc();
  } catch (...) {
    EndLogTick(msg);
    throw;
  }
  EndLogTick(msg);
}

void RunTimedFormat(const String& format, std::initializer_list<FormatArg> args,
                    const std::function<void()>& proc) {
  RunTimed(Format(format, args), proc);
}

void RestartStopwatch(TStopwatch& stopwatch) {
  stopwatch.Reset();
  stopwatch.Start();
}

bool StopwatchTimeout(TStopwatch& stopwatch, int64_t milliseconds) {
  // A stopped stopwatch is started, so the first call begins the period.
  if (!stopwatch.IsRunning()) stopwatch.Start();
  // With 500 ms, a call at 600 ms returns true and restarts from zero, so repeated calls return
  // true about once per period.
  if (stopwatch.ElapsedMilliseconds() > milliseconds) {
    RestartStopwatch(stopwatch);
    return true;
  }
  return false;
}

// Each enum is registered with its value names listed by position.
void RegisterzelLogger() {
  RegisterEnum<TMsgKind>(u"TMsgKind", {u"msgkNormal", u"msgkWarning", u"msgkError", u"msgkInformation",
                                       u"msgkConfirmation", u"msgkInput", u"msgkPassword", u"msgkStatus"});
  RegisterEnum<TMsgChoice>(u"TMsgChoice", {u"mcYes", u"mcNo", u"mcOK", u"mcCancel", u"mcAbort", u"mcRetry",
                                           u"mcIgnore", u"mcAll", u"mcNoToAll", u"mcYesToAll", u"mcHelp"});
  RegisterEnum<TGaugeOperation>(u"TGaugeOperation", {u"goMax", u"goPosition", u"goStep", u"goText"});
}

}  // namespace vantrel
