// zelClasses (logger; zelClasses.h includes this part): the three process-wide front ends through
// which the framework reports to the user. None does visual work: each forwards to an
// implementation a higher layer installs, and behaves sensibly while none is installed.
//
//   TLogger    takes lines from any thread and hands them, on the main thread, to the installed
//              ILogger, through the main thread's queue (always queued, also from the main thread,
//              in the order of the calls; the caller never waits). Lines written while no logger
//              is installed are kept (the newest 1000, each cut to its first 1024 characters, at
//              most 256 Ki characters in all) and handed over in one LogWriteLn when one is
//              installed; in a console program they go to the log dispatcher instead. Also
//              measures nested timings ("ticks").
//   TMsgBoxer  shows messages and asks questions through the installed IMsgBoxer; without one, or
//              while Locked, every question answers its default choice.
//   TGauge     passes progress (main and sub position, maximum, text) to the installed IGauge.
//
// Installing (SetLogger, SetMsgBoxer, SetControl): an implementation that is a TComponent is linked
// for free notification, so it is uninstalled when it is destroyed. GetLogger, GetMsgBoxer and
// GetGauge create the process-wide objects on first use from any thread; they are freed at shutdown
// (stage rsServices: the logger, then the gauge, then the message boxer) and the getters answer
// nullptr from then on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "framework/zelClasses.h"
#include "platform/Components.h"
#include "platform/Format.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace vantrel {

// Colours (a line without a colour of its own is clNone) and modal results: platform/Types.h.

enum TMsgKind {
  msgkNormal,
  msgkWarning,
  msgkError,
  msgkInformation,
  msgkConfirmation,
  msgkInput,
  msgkPassword,
  msgkStatus
};
enum TMsgChoice {
  mcYes,
  mcNo,
  mcOK,
  mcCancel,
  mcAbort,
  mcRetry,
  mcIgnore,
  mcAll,
  mcNoToAll,
  mcYesToAll,
  mcHelp
};
using TMsgChoices = TSet<TMsgChoice, 11>;
enum TGaugeOperation { goMax, goPosition, goStep, goText };

namespace msg {
inline constexpr const char16_t* SNoBeginTick = u"No Begin Tick";
inline constexpr const char16_t* SLogLineCut = u"... (%d characters)";
inline constexpr const char16_t* STickSpanMessage = u"[%s] %s";
inline constexpr const char16_t* STickMessage = u"%-16s: %3d min  : %3d sec  : %3d msec";
}  // namespace msg

// What the installers implement. The objects behind them belong to their installer (usually
// components, which uninstall themselves when destroyed).
class ILogger {
 public:
  virtual void LogWrite(const String& s, TColor color) = 0;
  virtual void LogWriteLn(const String& s, TColor color) = 0;

 protected:
  ~ILogger() = default;
};

class IMsgBoxer {
 public:
  virtual TModalResult OutMsg(const String& msg, TMsgChoices choices, TMsgChoice defaultChoice,
                              TMsgChoice cancelChoice, TMsgKind kind, int32_t timeout) = 0;
  virtual TModalResult InputMsg(String& result, const String& msg, TMsgChoices choices,
                                TMsgChoice defaultChoice, TMsgChoice cancelChoice, TMsgKind kind) = 0;
  virtual void ShowStatus(const String& msg, TObject* sender) = 0;
  virtual void AppendStatus(const String& msg, TObject* sender) = 0;
  virtual void HideStatus(TObject* sender) = 0;

 protected:
  ~IMsgBoxer() = default;
};

class IGauge {
 public:
  virtual void DoGaugeOperation(TGaugeOperation operation, bool forSub, int32_t value,
                                const String& text) = 0;

 protected:
  ~IGauge() = default;
};

// A time span in 100-nanosecond ticks.
struct TTimeSpan {
  int64_t Ticks = 0;
  static constexpr int64_t TicksPerMillisecond = 10000;
  // "[-][d.]hh:mm:ss[.fffffff]": days only when there are whole days, the fraction only when it
  // is not zero.
  String ToString() const;
};

// A monotonic stopwatch (start, stop, reset, elapsed time).
class TStopwatch {
 public:
  static TStopwatch StartNew();
  void Start();
  void Stop();
  void Reset();  // stopped, nothing elapsed
  bool IsRunning() const { return FRunning; }
  TTimeSpan Elapsed() const;
  int64_t ElapsedMilliseconds() const { return Elapsed().Ticks / TTimeSpan::TicksPerMillisecond; }

 private:
  using TClock = std::chrono::steady_clock;
  TClock::duration FElapsed{};
  TClock::time_point FStarted{};
  bool FRunning = false;
};

class TStopwatchItem : public TzelObject {
 public:
  // Started at once.
  explicit TStopwatchItem(bool debugOnly);
  TStopwatch& Stopwatch() { return FStopwatch; }
  bool DebugOnly() const { return FDebugOnly; }

 private:
  TStopwatch FStopwatch;
  bool FDebugOnly;
};

class TStopwatchStack : public TzelObjectStack<TStopwatchItem> {};

// The switch for debug-only output (False; nothing in the system sets it) and the build constant.
inline constexpr bool IsDebugMode = false;
bool DebugLogging();
void SetDebugLogging(bool value);
bool IsDebugLogging();  // IsDebugMode or DebugLogging

// Whether the program is a console program: a console program without an installed logger sends
// the logger's lines to the log dispatcher. False: neither deliverable is one.
bool ConsoleProgram();
void SetConsoleProgram(bool value);

class TLogger : public TComponent {
 public:
  // The newest lines kept while no logger is installed. A longer line keeps its first
  // kMaxPendingLineChars characters followed by "... (N characters)", N its whole length; the
  // oldest lines go while the kept ones hold more than kMaxPendingChars characters.
  static constexpr size_t kMaxPendingLines = 1000;
  static constexpr size_t kMaxPendingLineChars = 1024;
  static constexpr size_t kMaxPendingChars = 256 * 1024;

  TLogger();
  void BeforeDestruction() noexcept override;

  // From any thread; see the header comment. Empty lines are ignored.
  void Write(const String& log, TColor color = clNone);
  void WriteLn(const String& log, TColor color = clNone);

  ILogger* Logger() const;
  // Installs (nullptr uninstalls); pending lines go to the new logger at once, on this thread.
  void SetLogger(ILogger* logger);
  // The lines kept while no logger is installed, oldest first.
  std::vector<String> PendingLines() const;

  void BeginTick();
  void BeginTickDebug();
  // Stops and drops the latest tick; answers (and reports) its milliseconds only when debug
  // logging is on, else 0. With no tick: "No Begin Tick" in red and 0.
  uint32_t EndTick(const String& msg);
  // The latest tick's milliseconds so far, reported; it keeps running. With no tick: "No Begin
  // Tick" and 0.
  uint32_t ShowTick(const String& msg);
  // Nothing for an empty message; otherwise a navy line "[<span>] <msg>" / the minutes, seconds
  // and milliseconds line.
  void TickMessage(TTimeSpan span, const String& msg);
  void TickMessage(uint32_t milliseconds, const String& msg);
  int32_t TickCount() const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Put(const String& log, TColor color, bool newLine);
  void KeepPending(const String& log);  // under FLock
  void PushTick(bool debugOnly);

  mutable std::mutex FLock;  // the logger, its component and the pending lines
  std::deque<String> FLogs;
  size_t FLogChars = 0;  // the characters of FLogs
  ILogger* FLogger = nullptr;
  TComponent* FLoggerComponent = nullptr;
  mutable std::mutex FTickLock;
  Owned<TStopwatchStack> FTicks;  // the logger owns the ticks on it
};

class TMsgBoxer : public TComponent {
 public:
  void BeforeDestruction() noexcept override;

  IMsgBoxer* MsgBoxer() const { return FCustomMsgBoxer; }
  void SetMsgBoxer(IMsgBoxer* msgBoxer);
  const String& ErrorSound() const { return FErrorSound; }
  void SetErrorSound(const String& value) { FErrorSound = value; }
  bool Locked() const { return FLockCount > 0; }
  // True locks once more, False unlocks once: locks nest.
  void SetLocked(bool value);

  // The implementation's answer, or the default result of `defaultChoice`.
  TModalResult MsgCustom(const String& msg, TMsgChoices choices, TMsgChoice defaultChoice,
                         TMsgChoice cancelChoice, TMsgKind kind, int32_t timeout);
  bool MsgOk(const String& s);
  bool MsgCancel(const String& s);
  bool MsgYes(const String& s);
  bool MsgNo(const String& s);
  bool MsgWarning(const String& s);
  bool MsgNotice(const String& s);
  bool MsgError(const String& s);
  bool MsgStop(const String& s);
  // OK chosen; without an implementation `result` stays and the answer is True.
  bool MsgInput(String& result, const String& msg);
  bool MsgInput(String& result, const String& msg, std::initializer_list<FormatArg> args);
  bool MsgPassword(String& result, const String& msg);
  bool MsgPassword(String& result, const String& msg, std::initializer_list<FormatArg> args);
  void MsgShow(const Variant& value);
  // The first 30 lines joined by CR, then CR and "..." when there are more.
  void MsgList(const TStrings& strings, TMsgKind kind);
  // Forwarded with `sender`, or this boxer when it is nullptr, when an implementation is installed.
  void ShowStatus(TObject* sender, const String& msg);
  void AppendStatus(TObject* sender, const String& msg);
  void HideStatus(TObject* sender);
  void ShowErrors(const TStrings&) {}  // no effect
  void ShowWarning(const String&) {}   // no effect

  // The answer of a question that is not asked.
  static TModalResult DefaultResult(TMsgChoice choice);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool Forwarding() const { return FLockCount <= 0 && FCustomMsgBoxer; }
  TModalResult Input(String& result, const String& msg, TMsgKind kind);

  IMsgBoxer* FCustomMsgBoxer = nullptr;
  TComponent* FMsgBoxerComponent = nullptr;
  String FErrorSound;
  int32_t FLockCount = 0;
};

class TGauge : public TComponent {
 public:
  void BeforeDestruction() noexcept override;

  IGauge* Control() const { return FControl; }
  void SetControl(IGauge* control);

  // Each does nothing while no control is installed.
  void Reset();
  void SetMax(int32_t value);
  void SetSubMax(int32_t value);
  void SetPosition(int32_t value);
  void SetSubPosition(int32_t value);
  // position * 100 / count rounded half away from zero; nothing for a count of 0 or less.
  void SetPosition(int32_t position, int32_t count);
  void SetSubPosition(int32_t position, int32_t count);
  void SetText(const String& s);
  void SetText(const String& s, std::initializer_list<FormatArg> args);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Send(TGaugeOperation operation, bool forSub, int32_t value, const String& text = String());

  IGauge* FControl = nullptr;
  TComponent* FControlComponent = nullptr;
};

// The process-wide objects (see the header comment).
TLogger* GetLogger();
TMsgBoxer* GetMsgBoxer();
TGauge* GetGauge();

void WriteLog(const String& log, TColor color = clNone);
// With no arguments at all the format is written as it stands (a percent sign stays).
void WriteLogFormat(const String& format, std::initializer_list<FormatArg> args, TColor color = clNone);
void WriteDebugLogFormat(const String& format, std::initializer_list<FormatArg> args, TColor color = clNone);
// When `condition` holds: the text to the program's file log and to WriteLog in dark red.
bool LogErrorIf(bool condition, const String& text);
bool LogError(const String& text);
void BeginLogTick();
void BeginLogTickDebug();
uint32_t EndLogTick(const String& msg);
uint32_t EndLogTickFormat(const String& format, std::initializer_list<FormatArg> args);
// BeginLogTick, `proc`, EndLogTick (also when `proc` raises; the error passes on).
void RunTimed(const String& msg, const std::function<void()>& proc);
void RunTimedFormat(const String& format, std::initializer_list<FormatArg> args,
                    const std::function<void()>& proc);
void RestartStopwatch(TStopwatch& stopwatch);
// Starts a stopped stopwatch; when more than `milliseconds` have passed since its start, starts
// it again and answers True.
bool StopwatchTimeout(TStopwatch& stopwatch, int64_t milliseconds);

// Registers the enumerations of the unit's message and gauge interfaces.
void RegisterzelLogger();

}  // namespace vantrel
