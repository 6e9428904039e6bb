// The tray's poll thread: asks the service whether it runs, then asks it for the newest
// attendance row every period and hands each row to the UI thread, which greets a new one.
//
//   1. The service's state (GetServiceState): running goes on; starting is asked again every
//      period until it is something else (a tray started at login while a notify service is
//      still checking its database); anything else hands OnNotWorking to the UI thread once and
//      the thread ends: no connection is ever made.
//   2. The baseline: one "ReadLastAttc", remembered without a greeting (a failed read leaves the
//      cleared record, so the first row read later is greeted).
//   3. Until stopped: one "ReadLastAttc", then CheckLastData on the UI thread, then the period.
//
// Threads: the exchanges (up to the client's 2-s time-outs each) run on this thread, never on the
// UI thread; CheckLastData, the record of the last row (Data) and the events run on the UI thread
// through Synchronize. An exchange that raises counts as no row: one file-log line when such
// failures start and one when reads succeed again, and polling goes on. Nothing of a person
// (name, barcode) is logged.
// Lifetime: the owner stops it with TerminateAndWait (freeing it does too): the period's wait ends
// at once, an exchange under way ends within its time-out, and a hand-over not yet run is
// withdrawn, so no event runs after that.
#pragma once

#include <cstdint>
#include <functional>

#include "attendance/records/wynData.h"
#include "platform/Strings.h"
#include "platform/Threads.h"

namespace vantrel {

inline constexpr uint32_t TrayPollPeriodMs = 2000;

namespace msg {
inline constexpr const char16_t* STrayGreeting = u"Wellcome\r%s \u2013 %s\r%s";
inline constexpr const char16_t* STrayGreetingDate = u"yyyy\u2013mm\u2013dd hh:nn";
inline constexpr const char16_t* STrayNotWorking = u"VantrelService Not Working :(";
inline constexpr const char16_t* STrayReadFailed =
    u"Reading the newest attendance failed: %s; polling goes on";
inline constexpr const char16_t* STrayReadAgain = u"The newest attendance is read again";
inline constexpr const char16_t* STrayGreetFailed = u"A greeting could not be shown: %s";
}  // namespace msg

// A line of the tray's own (never a person's name or barcode): to the file log, and to the
// framework logger, whose sink is the main form's log list.
void TrayLog(const String& text);

// The greeting of a row: "Wellcome", the barcode and name, the date, on three lines (CR).
String GreetingText(const TwynLastData& row);

struct TCheckSettings {
  String Host = u"127.0.0.1";
  String Port;  // empty: the client's default, "980"
  String ServiceName = u"VantrelService";
  uint32_t PeriodMs = TrayPollPeriodMs;
  // What the thread asks; empty: the service manager (GetServiceState) and the client
  // (ReadLastAttcClient with Host and Port). Called on the poll thread.
  std::function<uint32_t()> ServiceState;
  std::function<TwynLastData()> ReadRow;
};

struct TCheckEvents {
  std::function<void(const TwynLastData& row)> OnNewRow;  // a row to greet
  std::function<void()> OnNotWorking;                     // the service was not running at start
};

class TCheckThread : public TThread {
 public:
  TCheckThread(TCheckSettings settings, TCheckEvents events);
  ~TCheckThread() override;

  // UI thread: greets `row` (OnNewRow) when its ID is not 0 and differs from the last row's,
  // which it then becomes.
  void CheckLastData(const TwynLastData& row);
  // UI thread: the last row seen (the baseline before the first greeting).
  const TwynLastData& Data() const { return FData; }
  // UI thread: the baseline was taken (the thread polls from then on).
  bool Watching() const { return FWatching; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // False when the thread was stopped during the wait.
  bool WaitPeriod();
  bool WaitForRunningService();
  TwynLastData ReadRow();

  TCheckSettings FSettings;
  TCheckEvents FEvents;
  Scoped<TEvent> FWake;
  bool FFailing = false;   // poll thread: the last read raised
  TwynLastData FData;      // UI thread
  bool FWatching = false;  // UI thread
};

}  // namespace vantrel
